"""Generated instances survive the JSON form both ways, and XML read under a class gives the
same JSON as the objects it was written from."""

from __future__ import annotations

import enum
from dataclasses import dataclass, field
from typing import Optional

from hypothesis import given, settings
from hypothesis import strategies as st

import quorbin


class Mood(enum.Enum):
    CALM = "calm"
    LOUD = "a<b&c"


@dataclass
class Leaf:
    text: str = ""
    count: int = field(default=0, metadata={"type": "Attribute"})


@dataclass
class Tree:
    name: str = field(default="", metadata={"name": "n"})
    size: int = 0
    weight: float = 0.0
    ok: bool = False
    mood: Mood = Mood.CALM
    leaf: Optional[Leaf] = None
    words: list[str] = field(default_factory=list, metadata={"name": "w"})
    leaves: list[Leaf] = field(default_factory=list, metadata={"name": "l"})


# Text that XML can carry: no C0 controls other than tab, line feed and carriage return, no
# surrogates, no U+FFFE/U+FFFF.
xml_text = st.text(
    st.characters(blacklist_categories=("Cs",), blacklist_characters="\ufffe\uffff",
                  min_codepoint=0x20) | st.sampled_from("\t\n\r<>&'\""),
    max_size=12,
)
int64 = st.integers(min_value=-(2**63), max_value=2**63 - 1)
finite = st.floats(allow_nan=False, allow_infinity=False)
leaves = st.builds(Leaf, text=xml_text, count=int64)


def trees(optional_leaf, min_items=0):
    return st.builds(
        Tree, name=xml_text, size=int64, weight=finite, ok=st.booleans(),
        mood=st.sampled_from(Mood), leaf=optional_leaf,
        words=st.lists(xml_text.filter(bool), min_size=min_items, max_size=3),
        leaves=st.lists(leaves, min_size=min_items, max_size=3),
    )


@settings(max_examples=200, deadline=None)
@given(trees(st.none() | leaves))
def test_json_round_trip(tree):
    assert quorbin.deserialize_json(quorbin.serialize_json(tree), Tree) == tree


@settings(max_examples=200, deadline=None)
@given(trees(leaves, min_items=1), st.booleans())
def test_xml_read_under_the_class_gives_the_same_json(tree, by_alias):
    # None fields and empty lists are written in JSON (null, []) but leave nothing in XML, so
    # every field holds something here.
    xml = quorbin.serialize(tree)
    assert quorbin.xml_to_json(xml, Tree, by_alias=by_alias) == quorbin.serialize_json(tree, by_alias=by_alias)
