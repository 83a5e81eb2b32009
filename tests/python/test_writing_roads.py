"""Writing straight from the objects gives what the road through instance values gives: the
same bytes, or the same error with the same message, for objects whose fields hold anything."""

from __future__ import annotations

import decimal
import enum
from dataclasses import dataclass, field
from typing import Optional

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorbin
from quorbin._quorbin import _serialize_json_via_values, _serialize_via_values
from pytrevil.models.datatype import XmlDate


class Mood(enum.Enum):
    CALM = "calm"
    LOUD = "a<b&c"


class Level(enum.Enum):
    LOW = 1
    HIGH = 2


class Unprintable:
    def __str__(self):
        raise ValueError("no text for this one")


@dataclass
class Leaf:
    text: str = ""
    count: int = field(default=0, metadata={"type": "Attribute"})


@dataclass
class BigLeaf(Leaf):
    extra: Optional[decimal.Decimal] = None


@dataclass
class Spaced:
    """Names in namespaces, nil and a qualified attribute: what the prefix table decides."""

    class Meta:
        namespace = "urn:roads"

    code: Optional[str] = field(default=None, metadata={"nillable": True})
    marks: list[Optional[int]] = field(default_factory=list, metadata={"nillable": True})
    lang: str = field(default="", metadata={"type": "Attribute", "namespace": "urn:other"})


@dataclass
class Picky:
    """Children under a content model: at most two a, then one b if any."""

    class Meta:
        content_pattern = "^(?:a;){0,2}(?:b;)?$"

    a: list[int] = field(default_factory=list)
    b: Optional[str] = field(default=None, metadata={"nillable": True})


@dataclass
class Tree:
    name: str = field(default="", metadata={"name": "n"})
    size: int = 0
    weight: float = 0.0
    ok: bool = False
    mood: Mood = Mood.CALM
    level: Level = Level.LOW
    price: decimal.Decimal = decimal.Decimal(0)
    day: Optional[XmlDate] = None
    leaf: Optional[Leaf] = None
    words: list[str] = field(default_factory=list, metadata={"name": "w"})
    numbers: list[float] = field(default_factory=list)
    flags: list[bool] = field(default_factory=list)
    leaves: list[Leaf] = field(default_factory=list, metadata={"name": "l"})
    spaced: Optional[Spaced] = None
    picky: Optional[Picky] = None


text = st.text(max_size=8)
leaves = st.builds(Leaf, text=text, count=st.integers(-5, 5)) | st.builds(
    BigLeaf, text=text, extra=st.none() | st.decimals(allow_nan=False, places=3))
# Values of the declared types, and of others that the checks must catch or pass along.
scalars = st.one_of(
    text, st.integers(), st.floats(), st.booleans(), st.none(), st.decimals(),
    st.sampled_from(list(Mood) + list(Level)), st.just(XmlDate("2026-12-15")),
    st.just(Unprintable()), st.just(float("nan")),
)
anything = scalars | leaves | st.lists(scalars | leaves, max_size=3)


def maybe(typical):
    return typical | anything


trees = st.builds(
    Tree, name=maybe(text), size=maybe(st.integers(-(2**63), 2**63 - 1)), weight=maybe(st.floats()),
    ok=maybe(st.booleans()), mood=maybe(st.sampled_from(Mood)), level=maybe(st.sampled_from(Level)),
    price=maybe(st.decimals()), day=maybe(st.just(XmlDate("2026-01-02"))),
    leaf=maybe(st.none() | leaves), words=maybe(st.lists(text, max_size=3)),
    numbers=maybe(st.lists(st.floats(), max_size=3)),
    flags=maybe(st.lists(st.booleans(), max_size=3)),
    leaves=maybe(st.lists(st.none() | leaves, max_size=3)),
    spaced=maybe(st.builds(Spaced, code=st.none() | text,
                           marks=st.lists(st.none() | st.integers(), max_size=3),
                           lang=maybe(text))),
    picky=maybe(st.builds(Picky, a=st.lists(st.none() | st.integers(), max_size=3),
                          b=st.none() | text)),
)


def outcome(write, *args, **kwargs):
    try:
        return write(*args, **kwargs)
    except Exception as error:  # the error itself is what is compared
        return type(error), str(error)


@settings(max_examples=400, deadline=None)
@given(trees, st.sampled_from([None, 0, 2]), st.booleans())
def test_serialize_json_matches_the_road_through_values(tree, indent, by_alias):
    assert outcome(quorbin.serialize_json, tree, indent=indent, by_alias=by_alias) == outcome(
        _serialize_json_via_values, tree, indent=indent, by_alias=by_alias)


@settings(max_examples=400, deadline=None)
@given(trees, st.sampled_from([None, 0, 2]), st.booleans())
def test_serialize_matches_the_road_through_values(tree, indent, namespaces):
    assert outcome(quorbin.serialize, tree, indent=indent, namespaces=namespaces) == outcome(
        _serialize_via_values, tree, indent=indent, namespaces=namespaces)


class InterruptedOnce(decimal.Decimal):
    """A value whose first conversion to text meets Ctrl-C, as a signal would arrive once."""

    calls = 0

    def __str__(self):
        InterruptedOnce.calls += 1
        if InterruptedOnce.calls == 1:
            raise KeyboardInterrupt
        return super().__str__()


@pytest.mark.parametrize("write", [quorbin.serialize, quorbin.serialize_json])
def test_an_interrupt_is_not_swallowed_by_the_retry_on_the_other_road(write):
    InterruptedOnce.calls = 0
    with pytest.raises(KeyboardInterrupt):
        write(Tree(price=InterruptedOnce("1.5")))
    assert b"1.5" in write(Tree(price=InterruptedOnce("1.5")))
