"""Python-level fuzz target (atheris): drives every public function of quorbin with a few fixed
classes and arbitrary inputs. The documented exceptions are ValueError and TypeError (and
OverflowError for integers and indents out of range); anything else, a crash or a sanitizer
report is a finding.

Coverage guides it through this file's branches only (the extension module is not instrumented),
so it works as a structured random driver of the C++ code behind the functions.

    pip install atheris
    python fuzz/python_fuzz.py -max_total_time=600 -max_len=4096 corpus_dir
"""

from __future__ import annotations

import enum
import sys
from dataclasses import dataclass, field
from typing import Optional

import atheris

with atheris.instrument_imports():
    import quorbin

EXPECTED = (ValueError, TypeError, OverflowError)


class Colour(enum.Enum):
    RED = "red"
    BLUE = "blue"


@dataclass
class Leaf:
    text: str = field(default="", metadata={"type": "Text"})
    lang: Optional[str] = field(default=None, metadata={"type": "Attribute"})


@dataclass
class Node:
    id: int = field(default=0, metadata={"type": "Attribute"})
    ratio: float = 0.0
    flag: bool = False
    colour: Optional[Colour] = None
    tags: list[int] = field(default_factory=list, metadata={"name": "tag", "tokens": True})
    leaf: Optional[Leaf] = None
    children: list[Node] = field(default_factory=list, metadata={"name": "node"})
    attrs: dict = field(default_factory=dict, metadata={"type": "Attributes"})
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


@dataclass
class Special(Node):
    code: str = field(default="", metadata={"pattern": r"[A-Z]{2}\d*"})


CLASSES = [Node, Leaf, Special]


def text(fdp):
    return fdp.ConsumeUnicodeNoSurrogates(fdp.ConsumeIntInRange(0, 32)) if fdp.ConsumeBool() else fdp.ConsumeUnicode(8)


@atheris.instrument_func
def value(fdp, depth=0):
    """An arbitrary object to serialize: mostly instances, sometimes anything at all."""
    choice = fdp.ConsumeIntInRange(0, 9)
    if choice <= 5 and depth < 4:
        node = Node(
            id=fdp.ConsumeInt(9) if fdp.ConsumeBool() else text(fdp),
            ratio=fdp.ConsumeRegularFloat() if fdp.ConsumeBool() else fdp.ConsumeFloat(),
            flag=fdp.ConsumeBool(),
            colour=fdp.PickValueInList([None, Colour.RED, Colour.BLUE, "red", 3]),
            tags=[fdp.ConsumeInt(4) for _ in range(fdp.ConsumeIntInRange(0, 3))],
            leaf=Leaf(text(fdp), fdp.PickValueInList([None, text(fdp)])) if fdp.ConsumeBool() else None,
            children=[value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 2))],
            attrs={text(fdp): text(fdp) for _ in range(fdp.ConsumeIntInRange(0, 2))},
            extra=[quorbin.AnyElement(qname=text(fdp), text=text(fdp)) for _ in range(fdp.ConsumeIntInRange(0, 1))],
        )
        if choice == 5:
            return Special(**vars(node), code=text(fdp))
        return node
    return fdp.PickValueInList([None, 1, "s", [], {}, Leaf(), b"x", 1.5])


def optional_indent(fdp):
    return fdp.PickValueInList([None, 0, 2, fdp.ConsumeInt(2), -1])


@atheris.instrument_func
def one_input(data):
    fdp = atheris.FuzzedDataProvider(data)
    action = fdp.ConsumeIntInRange(0, 8)
    cls = fdp.PickValueInList(CLASSES)
    try:
        if action == 0:
            quorbin.deserialize(fdp.ConsumeBytes(fdp.remaining_bytes()), cls)
        elif action == 1:
            tag = fdp.PickValueInList([None, "node", "leaf", "x:node"])
            for _ in quorbin.iterparse(fdp.ConsumeBytes(fdp.remaining_bytes()), cls, tag=tag):
                pass
        elif action == 2:
            obj = value(fdp)
            quorbin.serialize(obj, fdp.PickValueInList([None, type(obj)]), indent=optional_indent(fdp),
                              namespaces=fdp.PickValueInList([None, True, False]),
                              ns_map=fdp.PickValueInList([None, {"p": "urn:p"}, {None: text(fdp)}]))
        elif action == 3:
            quorbin.serialize_json(value(fdp), indent=optional_indent(fdp),
                                   by_alias=fdp.PickValueInList([None, True, False]))
        elif action == 4:
            quorbin.deserialize_json(fdp.ConsumeBytes(fdp.remaining_bytes()), cls)
        elif action == 5:
            indent = optional_indent(fdp)
            quorbin.xml_to_json(fdp.ConsumeBytes(fdp.remaining_bytes()), fdp.PickValueInList([None, cls]),
                                indent=indent)
        elif action == 6:
            indent, root = optional_indent(fdp), fdp.PickValueInList([None, "doc", ""])
            quorbin.json_to_xml(fdp.ConsumeBytes(fdp.remaining_bytes()), fdp.PickValueInList([None, cls]),
                                root=root, indent=indent)
        elif action == 7:
            # Round trip of a generated object through both forms.
            obj = value(fdp)
            if isinstance(obj, Node):
                quorbin.deserialize(quorbin.serialize(obj), type(obj))
                quorbin.deserialize_json(quorbin.serialize_json(obj), type(obj))
        else:
            quorbin.deserialize(fdp.ConsumeBytes(64), fdp.PickValueInList([cls, cls(), 1, None]))
    except EXPECTED:
        pass


if __name__ == "__main__":
    atheris.Setup(sys.argv, one_input)
    atheris.Fuzz()
