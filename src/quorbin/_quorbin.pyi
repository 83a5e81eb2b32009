"""Types of the extension module.

Every parameter is positional-or-keyword and ``None`` means the same as leaving it out. The
functions that build an object return an instance of ``target_type`` for the type checker; at run
time that holds whenever the document's root fits the class (``xsi:type`` may give a subclass).
"""

from collections.abc import Iterator, Mapping
from os import PathLike
from typing import Any, Generic, SupportsIndex, TypeAlias, TypeVar, final

from typing_extensions import Buffer

_T = TypeVar("_T")

# Pairs of a prefix and a namespace URI, either way round; a None key names the default
# namespace. Spelled as a union so that a literal of any of the three shapes checks.
_NamespaceMap: TypeAlias = dict[str | None, str] | dict[str, str] | dict[None, str]

@final
class XmlIterator(Generic[_T]):
    """The records of one document, read one per ``next``.

    Only generic for the type checker: at run time the class cannot be subscripted, so write
    ``XmlIterator[Order]`` in annotations that are not evaluated (a string, or a module with
    ``from __future__ import annotations``).
    """

    def __iter__(self) -> XmlIterator[_T]: ...
    def __next__(self) -> _T: ...

@final
class XmlSchema:
    """A loaded and checked XSD schema set, made by ``load_schema``; immutable, and safe to share
    between threads."""

    @property
    def path(self) -> str:
        """The schema file, as given to ``load_schema``."""
    @property
    def target_namespace(self) -> str | None:
        """The ``targetNamespace`` of that file."""
    @property
    def elements(self) -> tuple[str, ...]:
        """The global elements of the whole set, as ``"{namespace}name"`` (``"name"`` without
        a namespace)."""
    def is_valid(self, source: _Source, root: str | None = None) -> bool:
        """Whether the document is valid against the schema set."""
    def validate(self, source: _Source, root: str | None = None) -> None:
        """Raises ``ValidationError`` (the first problem; ``errors`` holds every one) when the
        document is not valid."""
    def iter_errors(self, source: _Source, root: str | None = None) -> Iterator[ValidationError]:
        """Every problem of the document, in document order (at most 1,000, then one
        "too many errors" entry)."""

class ValidationError(ValueError):
    """A problem of a document: where it is and what it is."""

    line: int
    column: int  # in characters, from 1
    path: str  # "/po:order/item[3]/@sku", with the document's prefixes
    message: str
    reason: str  # "unexpected-element", "missing-element", "pattern", "type", ...
    errors: list[ValidationError]  # every problem, when raised by validate

def load_schema(
    path: str | PathLike[str], *, locations: Mapping[str, str | PathLike[str]] | None = None
) -> XmlSchema: ...
def validate(
    source: _Source, schema_path: str | XmlSchema, root: str | None = None
) -> None: ...

# The loaded set as JSON text, for the class generator.
def _describe_schema(schema: XmlSchema) -> str: ...

# serialize and serialize_json always through instance values: the writing road that the
# direct one is compared with in tests.
def _serialize_via_values(
    obj: object,
    target_type: type[Any] | None = None,
    indent: SupportsIndex | None = None,
    namespaces: bool | None = None,
    ns_map: _NamespaceMap | None = None,
) -> bytes: ...
def _serialize_json_via_values(
    obj: object,
    indent: SupportsIndex | None = None,
    by_alias: bool | None = None,
) -> bytes: ...

# What a source may be: bytes or any other C-contiguous buffer (bytearray, memoryview, mmap).
_Source: TypeAlias = Buffer

def deserialize(source: _Source, target_type: type[_T]) -> _T: ...
def deserialize_json(source: _Source, target_type: type[_T]) -> _T: ...
def iterparse(source: _Source, target_type: type[_T], tag: str | None = None) -> XmlIterator[_T]: ...
def serialize(
    obj: object,
    target_type: type[Any] | None = None,
    indent: SupportsIndex | None = None,
    namespaces: bool | None = None,
    ns_map: _NamespaceMap | None = None,
) -> bytes: ...
def serialize_json(
    obj: object,
    indent: SupportsIndex | None = None,
    by_alias: bool | None = None,
) -> bytes: ...
def xml_to_json(
    source: _Source,
    target_type: type[Any] | None = None,
    schema_path: str | XmlSchema | None = None,
    root: str | None = None,
    indent: SupportsIndex | None = None,
    by_alias: bool | None = None,
) -> bytes: ...
def json_to_xml(
    source: _Source,
    target_type: type[Any] | None = None,
    schema_path: str | XmlSchema | None = None,
    root: str | None = None,
    indent: SupportsIndex | None = None,
    namespaces: bool | None = None,
    ns_map: dict[str, str] | None = None,
) -> bytes: ...
def version() -> str: ...
def _split_records(
    source: _Source, tag: str, parts: SupportsIndex
) -> list[tuple[int, int, tuple[int, ...], int, int]]: ...
def _iterparse_span(
    source: _Source,
    target_type: type[_T],
    start: SupportsIndex,
    end: SupportsIndex,
    parents: tuple[int, ...],
    size: SupportsIndex,
    digest: SupportsIndex,
    tag: str | None = None,
) -> XmlIterator[_T]: ...
