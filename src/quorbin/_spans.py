"""Record-aligned spans of one document, for reading its records in several processes."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple, TypeVar

from quorbin._quorbin import XmlIterator, _iterparse_span, _split_records

if TYPE_CHECKING:
    from typing_extensions import Buffer

_T = TypeVar("_T")


class RecordSpan(NamedTuple):
    """The records whose start tags lie in ``[start, end)`` of a document.

    ``parents`` are the offsets of the start tags of the elements open at ``start``: a reader
    resumes inside them with their names and namespace declarations, so prefixes keep their
    meaning. ``size`` and ``digest`` tie the span to its document. Small and picklable: send it
    to a worker together with the document's path, never with the document's bytes.
    """

    start: int
    end: int
    parents: tuple[int, ...]
    size: int
    digest: int


def split_records(source: Buffer, tag: str, parts: int) -> list[RecordSpan]:
    """Cuts ``source`` into at most ``parts`` spans that together hold every record ``tag``
    (matched by local name, as ``iterparse`` does) exactly once, each after the first starting
    at a record's start tag. Records are never cut, and tags inside comments, CDATA sections,
    processing instructions and attribute values are not records."""
    return [RecordSpan(*fields) for fields in _split_records(source, tag, parts)]


def iterparse_span(source: Buffer, target_type: type[_T], span: RecordSpan,
                   tag: str | None = None) -> XmlIterator[_T]:
    """The records of one span of ``source``, exactly as ``iterparse(source, target_type, tag)``
    yields them from the whole document."""
    if not isinstance(span, RecordSpan):
        raise TypeError(f"iterparse_span() argument 'span' must be RecordSpan, not {type(span).__name__}")
    return _iterparse_span(source, target_type, span.start, span.end, tuple(span.parents),
                           span.size, span.digest, tag)
