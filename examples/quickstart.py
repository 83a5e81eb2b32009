"""An end-to-end run of the installed package: read a document into dataclasses, stream it."""

from __future__ import annotations

from dataclasses import dataclass, field

import quorbin


@dataclass
class Line:
    sku: str = field(metadata={"type": "Attribute"})
    quantity: int = 1
    price: float = 0.0


@dataclass
class Order:
    id: int = field(metadata={"type": "Attribute"})
    customer: str = ""
    lines: list[Line] = field(default_factory=list, metadata={"name": "line"})


DOCUMENT = b"""<?xml version="1.0" encoding="UTF-8"?>
<Order id="42">
  <customer>Ada &amp; Co.</customer>
  <line sku="A-1"><quantity>2</quantity><price>9.5</price></line>
  <line sku="B-7"><price>120.0</price></line>
</Order>"""

print(f"quorbin {quorbin.version()}")
order = quorbin.deserialize(DOCUMENT, Order)
print(order)
total = sum(line.quantity * line.price for line in order.lines)
print(f"order {order.id} for {order.customer}: {len(order.lines)} lines, total {total}")
for line in quorbin.iterparse(DOCUMENT, Line, tag="line"):
    print("streamed", line)
try:
    quorbin.deserialize(b'<Order id="x"/>', Order)
except ValueError as error:
    print("rejected:", error)
