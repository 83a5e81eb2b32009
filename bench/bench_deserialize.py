"""Reading a generated purchase-order document into dataclasses: quorbin against the standard
library with a hand-written binder, and against the floor of building the same objects from
ready values. Contenders are interleaved round by round; medians are reported.

    python bench/bench_deserialize.py [--megabytes 20] [--rounds 5]
"""

from __future__ import annotations

import argparse
import datetime
import decimal
import enum
import os
import random
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import Optional

import quorbin
from pytrevil.models.datatype import XmlDate

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import interleaved_medians  # noqa: E402


class Status(enum.Enum):
    OPEN = "open"
    SHIPPED = "shipped"
    CLOSED = "closed"


@dataclass
class Item:
    sku: str
    quantity: int
    price: decimal.Decimal
    gift: bool = field(default=False, metadata={"type": "Attribute"})


@dataclass
class Order:
    id: int = field(metadata={"type": "Attribute"})
    status: Status = field(metadata={"type": "Attribute"})
    name: str
    email: str
    date: XmlDate
    total: decimal.Decimal
    note: Optional[str] = None
    items: list[Item] = field(default_factory=list, metadata={"name": "item"})


@dataclass
class Orders:
    orders: list[Order] = field(default_factory=list, metadata={"name": "Order"})


def generate(megabytes: float, seed: int = 7) -> bytes:
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "röd", "ünï", "x&y", "a<b"]
    parts = ["<Orders>"]
    size = 0
    order_id = 0
    while size < megabytes * 1_000_000:
        order_id += 1
        items = []
        for _ in range(rng.randint(1, 5)):
            gift = " gift='true'" if rng.random() < 0.2 else ""
            items.append(
                f"<item{gift}><sku>SKU-{rng.randint(1, 99999):05d}</sku>"
                f"<quantity>{rng.randint(1, 20)}</quantity>"
                f"<price>{rng.randint(1, 99999) / 100:.2f}</price></item>"
            )
        note = f"<note>{rng.choice(words).replace('&', '&amp;').replace('<', '&lt;')} note</note>" if rng.random() < 0.3 else ""
        chunk = (
            f"<Order id='{order_id}' status='{rng.choice(['open', 'shipped', 'closed'])}'>"
            f"<name>{rng.choice(words).replace('&', '&amp;').replace('<', '&lt;')} {order_id}</name>"
            f"<email>user{order_id}@example.com</email>"
            f"<date>2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}</date>"
            f"<total>{rng.randint(1, 999999) / 100:.2f}</total>{note}{''.join(items)}</Order>"
        )
        parts.append(chunk)
        size += len(chunk)
    parts.append("</Orders>")
    return "".join(parts).encode()


def bind_order(element: ET.Element) -> Order:
    """What a user writes by hand on top of ElementTree."""
    note = element.find("note")
    return Order(
        id=int(element.get("id")),
        status=Status(element.get("status")),
        name=element.findtext("name"),
        email=element.findtext("email"),
        date=XmlDate(element.findtext("date")),
        total=decimal.Decimal(element.findtext("total")),
        note=note.text if note is not None else None,
        items=[
            Item(
                sku=item.findtext("sku"),
                quantity=int(item.findtext("quantity")),
                price=decimal.Decimal(item.findtext("price")),
                gift=item.get("gift") in ("true", "1"),
            )
            for item in element.iterfind("item")
        ],
    )


def etree_binder(data: bytes):
    root = ET.fromstring(data)
    return Orders([bind_order(e) for e in root.iterfind("Order")])


def etree_iterparse(data: bytes):
    import io

    count = 0
    for _, element in ET.iterparse(io.BytesIO(data), events=("end",)):
        if element.tag == "Order":
            bind_order(element)
            element.clear()
            count += 1
    return count


def values_of(data: bytes):
    """Ready Python values for the floor: everything already parsed."""
    orders = quorbin.deserialize(data, Orders).orders
    return [
        (o.id, o.status, o.name, o.email, o.date, o.total, o.note,
         [(i.sku, i.quantity, i.price, i.gift) for i in o.items])
        for o in orders
    ]


def floor(values):
    return Orders([
        Order(id=a, status=b, name=c, email=d, date=e, total=f, note=g,
              items=[Item(sku=s, quantity=q, price=p, gift=x) for s, q, p, x in items])
        for a, b, c, d, e, f, g, items in values
    ])


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    data = generate(args.megabytes)
    megabytes = len(data) / 1e6
    orders = quorbin.deserialize(data, Orders).orders
    assert etree_binder(data) == Orders(orders), "the hand binder and quorbin disagree"
    count = len(orders)
    values = values_of(data)

    contenders = {
        "quorbin.deserialize": lambda: quorbin.deserialize(data, Orders),
        "quorbin.iterparse": lambda: sum(1 for _ in quorbin.iterparse(data, Order)),
        "ElementTree + binder": lambda: etree_binder(data),
        "ElementTree.iterparse + binder": lambda: etree_iterparse(data),
        "floor: dataclasses from values": lambda: floor(values),
    }
    medians = interleaved_medians(contenders, args.rounds)

    print(f"{megabytes:.1f} MB, {count} orders, median of {args.rounds} rounds")
    print(f"{'contender':34} {'seconds':>8} {'MB/s':>8} {'orders/s':>10}")
    for name, seconds in medians.items():
        print(f"{name:34} {seconds:8.3f} {megabytes / seconds:8.1f} {count / seconds:10.0f}")
    d = medians["quorbin.deserialize"]
    print(f"deserialize vs hand binder: {medians['ElementTree + binder'] / d:.1f}x faster")
    print(f"deserialize time / floor time: {d / medians['floor: dataclasses from values']:.2f}")
    print(f"iterparse vs ElementTree.iterparse: "
          f"{medians['ElementTree.iterparse + binder'] / medians['quorbin.iterparse']:.1f}x faster")


if __name__ == "__main__":
    main()
