"""The class that captured wildcard elements are built as."""

from __future__ import annotations

from typing import Any


class AnyElement:
    """An XML element kept as written, where the schema allows any element.

    ``qname`` is the element's name, ``text`` its text content, ``attributes`` maps attribute
    names to values and ``children`` holds the captured child elements (and other converted
    values) in document order. Two elements are equal when all four are equal.
    """

    __slots__ = ("qname", "text", "attributes", "children")

    def __init__(
        self,
        *,
        qname: str = "",
        text: str = "",
        attributes: dict[str, str] | None = None,
        children: list[Any] | None = None,
    ) -> None:
        self.qname = qname
        self.text = text
        self.attributes = {} if attributes is None else attributes
        self.children = [] if children is None else children

    def _fields(self) -> tuple[str, str, dict[str, str], list[Any]]:
        return (self.qname, self.text, self.attributes, self.children)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, AnyElement):
            return NotImplemented
        return self._fields() == other._fields()

    # Mutable, so unhashable.
    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return (
            f"{type(self).__name__}(qname={self.qname!r}, text={self.text!r}, "
            f"attributes={self.attributes!r}, children={self.children!r})"
        )
