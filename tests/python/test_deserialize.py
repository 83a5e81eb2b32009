"""deserialize and the module surface seen from Python: signatures, argument errors, error texts,
a recursive tree at depth 200, and generated documents that must never crash."""

from __future__ import annotations

import dataclasses
import inspect
from dataclasses import dataclass, field
from typing import Optional

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorbin
from quorbin import _quorbin as q


@pytest.mark.parametrize(
    ("function", "signature"),
    [
        ("deserialize", "(source, target_type)"),
        ("iterparse", "(source, target_type, tag=None)"),
        ("version", "()"),
    ],
)
def test_text_signatures(function, signature):
    assert str(inspect.signature(getattr(q, function))) == signature


@dataclass
class Point:
    x: int = field(default=0, metadata={"type": "Attribute"})
    y: int = 0
    label: Optional[str] = None


@pytest.mark.parametrize(
    ("args", "kwargs", "error", "message"),
    [
        (("<Point/>", 5), {}, TypeError, "'source'"),
        (([b"<Point/>"], Point), {}, TypeError, "'source' must be bytes, not list"),
        ((memoryview(b"<Point/><Point/>")[::2], Point), {}, TypeError, "C-contiguous buffer"),
        ((b"<Point/>", Point()), {}, TypeError, "'target_type'"),
        ((b"<Point/>",), {}, TypeError, "missing required argument 'target_type'"),
        ((b"<Point/>", Point), {"source": b""}, TypeError, "given by name"),
        ((b"<Point/>", Point, None), {}, TypeError, r"takes exactly 2 arguments \(3 given\)"),
        ((), {"source": b"<Point/>", "target_type": Point, "tag": "x"}, TypeError, "unexpected keyword"),
    ],
)
def test_argument_errors_name_the_leftmost_bad_argument(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        quorbin.deserialize(*args, **kwargs)


def test_keywords_and_bytes_subclasses_are_accepted():
    class Data(bytes):
        pass

    assert quorbin.deserialize(target_type=Point, source=Data(b"<Point x='1'/>")) == Point(1)


@pytest.mark.parametrize(
    ("document", "message"),
    [
        (b"<Point><y>z</y></Point>", "Scalar parse error for field 'y': expected integer, got 'z'"),
        (b"", "Schema error: Unexpected end of XML stream"),
        (b"<Point>", "Schema error: Unexpected end of XML stream"),
        (b"<Point>&bogus;</Point>", "Schema error: Unsupported general entity reference: &bogus;"),
    ],
)
def test_core_errors_are_value_errors_with_the_exact_text(document, message):
    with pytest.raises(ValueError) as caught:
        quorbin.deserialize(document, Point)
    assert str(caught.value) == message


def test_reader_errors_report_byte_positions():
    with pytest.raises(ValueError, match=r"^XML reader error at position 11: .*line 1, column 10") as caught:
        quorbin.deserialize("<Point>éé</x>".encode(), Point)
    assert "</x>" in str(caught.value)


def test_constructor_errors_pass_through_unchanged():
    class Boom(Exception):
        pass

    @dataclass
    class Fragile:
        value: int = 0

        def __post_init__(self):
            raise Boom("from the constructor")

    with pytest.raises(Boom, match="from the constructor"):
        quorbin.deserialize(b"<Fragile><value>1</value></Fragile>", Fragile)


@dataclass
class Node:
    name: str = field(default="", metadata={"type": "Attribute"})
    children: list[Node] = field(default_factory=list, metadata={"name": "node"})


def test_recursive_tree_at_depth_200():
    depth = 200
    document = "".join(f"<node name='n{i}'>" for i in range(depth)) + "</node>" * depth
    document = document.replace("<node", "<Node", 1)[: -len("</node>")] + "</Node>"
    root = quorbin.deserialize(document.encode(), Node)
    names = []
    current = root
    while True:
        names.append(current.name)
        if not current.children:
            break
        assert len(current.children) == 1
        current = current.children[0]
    assert names == [f"n{i}" for i in range(depth)]


@dataclass
class Entry:
    key: str = field(default="", metadata={"type": "Attribute"})
    amount: Optional[int] = None
    ratio: float = 0.0
    flags: list[bool] = field(default_factory=list, metadata={"name": "flag"})
    note: Optional[str] = None
    children: list[Entry] = field(default_factory=list, metadata={"name": "Entry"})


_names = st.sampled_from(["Entry", "amount", "ratio", "flag", "note", "key", "x:amount", "other"])
_texts = st.one_of(
    st.sampled_from(["1", "-0", "true", "0", "1e9", "NaN", " 7 ", "&amp;", "&#0;", "&#x41;", "]]>", "<"]),
    st.text(max_size=8),
)


@st.composite
def documents(draw, depth=0):
    name = draw(_names) if depth else "Entry"
    attributes = draw(st.lists(st.tuples(_names, _texts), max_size=2))
    attrs = "".join(f' {n}="{v}"' for n, v in attributes)
    parts = []
    for _ in range(draw(st.integers(0, 3 if depth < 4 else 0))):
        parts.append(draw(st.one_of(_texts, documents(depth + 1))))
    return f"<{name}{attrs}>{''.join(parts)}</{name}>"


@settings(max_examples=300, deadline=None)
@given(documents(), st.integers(min_value=0, max_value=64))
def test_generated_documents_either_read_or_raise_value_error(document, cut):
    data = document.encode("utf-8", "surrogatepass")
    for candidate in (data, data[: len(data) - cut]):
        try:
            result = quorbin.deserialize(candidate, Entry)
        except ValueError:
            continue
        assert isinstance(result, Entry)


def test_the_source_is_not_changed():
    source = b"<Point x='3'><y>4</y></Point>"
    before = bytes(source)
    assert quorbin.deserialize(source, Point) == Point(3, 4)
    assert source == before


def test_the_garbage_collector_state_is_restored():
    import gc

    @dataclass
    class Failing:
        v: int = 0

        def __post_init__(self):
            assert not gc.isenabled()  # paused while the objects are built
            if self.v:
                raise RuntimeError("boom")

    assert gc.isenabled()
    quorbin.deserialize(b"<Failing/>", Failing)
    with pytest.raises(RuntimeError):
        quorbin.deserialize(b"<Failing><v>1</v></Failing>", Failing)
    assert gc.isenabled()
    gc.disable()
    try:
        quorbin.deserialize(b"<Failing/>", Failing)
        assert not gc.isenabled()
    finally:
        gc.enable()
