"""Every public function used as a typed program would; checked with mypy --strict and run."""

from __future__ import annotations

import enum
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Annotated

import quorbin
from pytrevil.models.datatype import XmlDate, XmlDateTime, XmlDuration, XmlTime


class Status(enum.Enum):
    OPEN = "open"
    SHIPPED = "shipped"


@dataclass
class Line:
    sku: Annotated[str, ("quorbin_patterns", ("[A-Z]-[0-9]+",))] = field(
        default="", metadata={"type": "Attribute"}
    )
    quantity: int = 1
    price: Decimal = Decimal("0")


@dataclass
class Order:
    id: int = field(default=0, metadata={"type": "Attribute"})
    status: Status = Status.OPEN
    placed: XmlDate | None = None
    lines: list[Line] = field(default_factory=list, metadata={"name": "line"})
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


DOCUMENT = (
    b'<Order id="7"><status>shipped</status><placed>2024-02-29</placed>'
    b'<line sku="A-1"><quantity>2</quantity><price>9.50</price></line><note>hi</note></Order>'
)


def total(order: Order) -> Decimal:
    return sum((line.price * line.quantity for line in order.lines), Decimal(0))


def stream(source: bytes) -> quorbin.XmlIterator[Line]:
    return quorbin.iterparse(source, Line, tag="line")


def main() -> None:
    order: Order = quorbin.deserialize(DOCUMENT, Order)
    assert total(order) == Decimal("19.00") and order.status is Status.SHIPPED
    assert order.placed == XmlDate("2024-02-29")
    note = order.extra[0]
    assert isinstance(note, quorbin.AnyElement) and note.qname == "note"

    skus: list[str] = [line.sku for line in stream(DOCUMENT)]
    iterator = quorbin.iterparse(DOCUMENT, Line, "line")
    first: Line = next(iterator)
    assert skus == ["A-1"] and first.quantity == 2

    xml: bytes = quorbin.serialize(order, Order, indent=2, namespaces=True, ns_map={"o": "urn:o"})
    assert quorbin.deserialize(xml, Order) == order
    assert quorbin.serialize(order, ns_map={None: "urn:o"}).startswith(b"<Order")

    json: bytes = quorbin.serialize_json(order, indent=None, by_alias=False)
    again: Order = quorbin.deserialize_json(quorbin.serialize_json(order), Order)
    assert again.id == 7 and json.startswith(b"{")

    # With a class the schema file is not opened.
    as_json: bytes = quorbin.xml_to_json(DOCUMENT, Order, schema_path="unused.xsd", by_alias=True)
    back: bytes = quorbin.json_to_xml(as_json, Order, root="Order", indent=0, ns_map={})
    assert back.startswith(b'<Order id="7">')
    assert quorbin.xml_to_json(b"<r>1</r>") == b'{"r":1}'
    assert quorbin.json_to_xml(b'{"r":1}', root=None, namespaces=False) == b"<r>1</r>"

    captured = quorbin.AnyElement(qname="x", text="t", attributes={"a": "1"}, children=["c"])
    assert captured.attributes["a"] == "1"
    values: list[object] = [XmlDateTime("2024-01-31T12:30:00Z"), XmlTime("13:20:00")]
    values.append(XmlDuration.from_string("P1D"))
    version: str = quorbin.version()
    assert version == quorbin.__version__ and len(values) == 3


if __name__ == "__main__":
    main()
