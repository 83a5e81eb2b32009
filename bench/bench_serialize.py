"""Writing the purchase-order objects as XML: quorbin.serialize against building the same XML
with ElementTree and against hand-written string formatting with escaping. Objects are built
once, outside the timing; contenders are interleaved round by round; medians are reported.

    python bench/bench_serialize.py [--megabytes 20] [--rounds 5]
"""

from __future__ import annotations

import argparse
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quorbin  # noqa: E402
from bench_common import interleaved_medians  # noqa: E402
from bench_deserialize import Orders, generate  # noqa: E402


def with_etree(orders: Orders) -> bytes:
    root = ET.Element("Orders")
    for o in orders.orders:
        order = ET.SubElement(root, "Order", id=str(o.id), status=o.status.value)
        ET.SubElement(order, "name").text = o.name
        ET.SubElement(order, "email").text = o.email
        ET.SubElement(order, "date").text = str(o.date)
        ET.SubElement(order, "total").text = str(o.total)
        if o.note is not None:
            ET.SubElement(order, "note").text = o.note
        for i in o.items:
            item = ET.SubElement(order, "item", gift="true") if i.gift else ET.SubElement(order, "item")
            ET.SubElement(item, "sku").text = i.sku
            ET.SubElement(item, "quantity").text = str(i.quantity)
            ET.SubElement(item, "price").text = str(i.price)
    return ET.tostring(root)


GIFT = ' gift="true"'


def by_hand(orders: Orders) -> bytes:
    """The fastest thing a user writes: formatting, escaping and join; no validation."""
    parts = ["<Orders>"]
    for o in orders.orders:
        note = f"<note>{escape(o.note)}</note>" if o.note is not None else ""
        items = "".join(
            f"<item{GIFT if i.gift else ''}><sku>{escape(i.sku)}</sku>"
            f"<quantity>{i.quantity}</quantity><price>{i.price}</price></item>"
            for i in o.items
        )
        parts.append(
            f"<Order id={quoteattr(str(o.id))} status={quoteattr(o.status.value)}>"
            f"<name>{escape(o.name)}</name><email>{escape(o.email)}</email>"
            f"<date>{o.date}</date><total>{o.total}</total>{note}{items}</Order>"
        )
    parts.append("</Orders>")
    return "".join(parts).encode()


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    orders = quorbin.deserialize(generate(args.megabytes), Orders)
    ours = quorbin.serialize(orders)
    assert quorbin.deserialize(ours, Orders) == orders, "serialize does not round-trip"
    contenders = {
        "quorbin.serialize": lambda: quorbin.serialize(orders),
        "ElementTree SubElement + tostring": lambda: with_etree(orders),
        "hand-written formatting + join": lambda: by_hand(orders),
    }
    sizes = {name: len(run()) for name, run in contenders.items()}
    medians = interleaved_medians(contenders, args.rounds)

    print(f"{len(orders.orders)} orders, median of {args.rounds} rounds")
    print(f"{'contender':36} {'seconds':>8} {'MB/s out':>9}")
    for name, seconds in medians.items():
        print(f"{name:36} {seconds:8.3f} {sizes[name] / 1e6 / seconds:9.1f}")
    s = medians["quorbin.serialize"]
    print(f"serialize vs ElementTree: {medians['ElementTree SubElement + tostring'] / s:.1f}x faster")
    print(f"serialize vs hand formatting: {medians['hand-written formatting + join'] / s:.2f}x")


if __name__ == "__main__":
    main()
