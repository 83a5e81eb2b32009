"""Purchase orders as dataclasses: the classes that purchase_order.xsd describes, read, changed,
written back as XML and as JSON.

    python examples/purchase_order.py [FILE.xml]
"""

from __future__ import annotations

import enum
import sys
from dataclasses import dataclass, field
from decimal import Decimal
from pathlib import Path
from typing import Annotated, Optional

import quorbin
from pytrevil.models.datatype import XmlDate

HERE = Path(__file__).resolve().parent


class Status(enum.Enum):
    OPEN = "open"
    SHIPPED = "shipped"
    CANCELLED = "cancelled"


@dataclass
class Party:
    name: str = ""
    country: Annotated[str, ("quorbin_patterns", ("[A-Z]{2}",))] = ""


@dataclass
class Line:
    sku: Annotated[str, ("quorbin_patterns", ("[A-Z]{3}-[0-9]{4}",))] = field(
        default="", metadata={"type": "Attribute"}
    )
    description: str = ""
    quantity: int = field(default=1, metadata={"integer": "PositiveInteger"})
    unit_price: Decimal = field(default=Decimal("0"), metadata={"name": "unitPrice"})

    @property
    def amount(self) -> Decimal:
        return self.unit_price * self.quantity


@dataclass
class PurchaseOrder:
    class Meta:
        name = "purchaseOrder"
        strict_root = True  # refuse a document whose root is not <purchaseOrder>

    id: int = field(default=0, metadata={"type": "Attribute", "integer": "PositiveInteger"})
    placed: Optional[XmlDate] = field(default=None, metadata={"type": "Attribute"})
    status: Status = field(default=Status.OPEN, metadata={"type": "Attribute"})
    buyer: Party = field(default_factory=Party)
    note: Optional[str] = None
    lines: list[Line] = field(default_factory=list, metadata={"name": "line"})

    @property
    def total(self) -> Decimal:
        return sum((line.amount for line in self.lines), Decimal(0))


def main(path: Path) -> None:
    order = quorbin.deserialize(path.read_bytes(), PurchaseOrder)
    print(f"order {order.id} placed {order.placed} by {order.buyer.name} ({order.status.value})")
    for line in order.lines:
        print(f"  {line.sku}  {line.quantity:>3} x {line.unit_price:>7}  {line.description}")
    print(f"  total {order.total}")

    # Change it and write it back: the XML reads back into an equal object.
    order.lines.append(Line("PAD-0007", "Writing pad", 3, Decimal("4.10")))
    order.status = Status.OPEN
    xml = quorbin.serialize(order, indent=2)
    assert quorbin.deserialize(xml, PurchaseOrder) == order
    print(xml.decode())

    # The same object as JSON, and back.
    json = quorbin.serialize_json(order, indent=2)
    assert quorbin.deserialize_json(json, PurchaseOrder) == order
    print(json.decode())

    # A document that breaks the rules is refused with the reason.
    for broken in (
        b'<purchaseOrder id="1" placed="2024-02-30"/>',
        b'<purchaseOrder id="1"><line sku="pen-1"/></purchaseOrder>',
        b'<purchaseOrder id="0"/>',
        b'<order id="1"/>',
    ):
        try:
            quorbin.deserialize(broken, PurchaseOrder)
        except ValueError as error:
            print("refused:", error)


if __name__ == "__main__":
    main(Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "purchase_order.xml")
