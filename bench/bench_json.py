"""The JSON functions on the purchase-order data: deserialize_json against json.loads plus
building the dataclasses by hand, serialize_json against converting them to dicts by hand plus
json.dumps, and schema-less xml_to_json against xmltodict plus json.dumps (benchmark-only
dependency: pip install xmltodict). Interleaved rounds, medians.

    python bench/bench_json.py [--megabytes 20] [--rounds 5]
"""

from __future__ import annotations

import argparse
import decimal
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quorbin  # noqa: E402
from bench_common import interleaved_medians  # noqa: E402
from bench_deserialize import Item, Order, Orders, Status, generate  # noqa: E402
from pytrevil.models.datatype import XmlDate  # noqa: E402

try:
    import xmltodict
except ImportError:  # the comparison row is skipped
    xmltodict = None


def to_dicts(orders: Orders) -> dict:
    return {"Order": [
        {"id": o.id, "status": o.status.value, "name": o.name, "email": o.email,
         "date": str(o.date), "total": str(o.total), "note": o.note,
         "item": [{"sku": i.sku, "quantity": i.quantity, "price": str(i.price), "gift": i.gift}
                  for i in o.items]}
        for o in orders.orders
    ]}


def from_dicts(data: dict) -> Orders:
    return Orders([
        Order(id=o["id"], status=Status(o["status"]), name=o["name"], email=o["email"],
              date=XmlDate(o["date"]), total=decimal.Decimal(o["total"]), note=o.get("note"),
              items=[Item(sku=i["sku"], quantity=i["quantity"], price=decimal.Decimal(i["price"]),
                          gift=i["gift"]) for i in o["item"]])
        for o in data["Order"]
    ])


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    xml = generate(args.megabytes)
    orders = quorbin.deserialize(xml, Orders)
    ours = quorbin.serialize_json(orders)
    theirs = json.dumps(to_dicts(orders)).encode()
    assert quorbin.deserialize_json(ours, Orders) == orders
    assert from_dicts(json.loads(theirs)) == orders

    contenders = {
        "quorbin.deserialize_json": (lambda: quorbin.deserialize_json(ours, Orders), len(ours)),
        "json.loads + hand-built objects": (lambda: from_dicts(json.loads(theirs)), len(theirs)),
        "quorbin.serialize_json": (lambda: quorbin.serialize_json(orders), len(ours)),
        "hand-made dicts + json.dumps": (lambda: json.dumps(to_dicts(orders)), len(theirs)),
        "quorbin.xml_to_json (no schema)": (lambda: quorbin.xml_to_json(xml), len(xml)),
    }
    if xmltodict is not None:
        contenders["xmltodict.parse + json.dumps"] = (
            lambda: json.dumps(xmltodict.parse(xml)), len(xml))
    medians = interleaved_medians({name: run for name, (run, _) in contenders.items()}, args.rounds)

    print(f"{len(orders.orders)} orders, median of {args.rounds} rounds (MB/s of the JSON read or"
          f" written; of the XML read for xml_to_json)")
    for name, seconds in medians.items():
        print(f"{name:36} {seconds:8.3f} s {contenders[name][1] / 1e6 / seconds:8.1f} MB/s")
    m = medians
    print(f"deserialize_json vs json.loads + objects: "
          f"{m['json.loads + hand-built objects'] / m['quorbin.deserialize_json']:.1f}x")
    print(f"serialize_json vs dicts + json.dumps: "
          f"{m['hand-made dicts + json.dumps'] / m['quorbin.serialize_json']:.1f}x")
    if xmltodict is not None:
        print(f"xml_to_json vs xmltodict + json.dumps: "
              f"{m['xmltodict.parse + json.dumps'] / m['quorbin.xml_to_json (no schema)']:.1f}x")


if __name__ == "__main__":
    main()
