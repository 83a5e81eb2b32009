"""Calls that a type checker must refuse: each line marked "# error" has exactly one error."""

from __future__ import annotations

from dataclasses import dataclass

import quorbin


@dataclass
class Line:
    sku: str = ""


@dataclass
class Order:
    id: int = 0


def misuse() -> None:
    order: Order = quorbin.deserialize(b"<Line/>", Line)  # error
    quorbin.deserialize("<Order/>", Order)  # error
    quorbin.deserialize_json(b"{}", Order()).id  # error
    for line in quorbin.iterparse(b"<Line/>", Line):
        line.id  # error
    quorbin.iterparse(b"<Line/>", Line, tag=b"Line")  # error
    quorbin.serialize(Order(), namespaces=1)  # error
    quorbin.serialize_json(Order(), indent="2")  # error
    quorbin.xml_to_json(b"<r/>", schema_path=b"po.xsd")  # error
    quorbin.json_to_xml(b"{}", Order, ns_map={None: "urn:o"})  # error
    count: int = quorbin.xml_to_json(b"<r/>")  # error
    quorbin.version(1)  # error
    print(order)
