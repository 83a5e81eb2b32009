"""The JSON functions: the schema-typed form of serialize_json / deserialize_json, and
xml_to_json / json_to_xml with a class and without a schema."""

from __future__ import annotations

import inspect
import math
from dataclasses import dataclass, field
from typing import Optional

import pytest

import quorbin


@dataclass
class Inner:
    v: int = 0


@dataclass
class Doc:
    class Meta:
        name = "document"

    id: int = field(default=0, metadata={"type": "Attribute", "name": "ID"})
    ratio: float = 0.0
    flag: bool = False
    tags: list[int] = field(default_factory=list, metadata={"name": "tag"})
    inner: Optional[Inner] = None
    note: Optional[str] = None


@pytest.mark.parametrize(
    ("function", "signature"),
    [
        ("serialize_json", "(obj, indent=None, by_alias=None)"),
        ("deserialize_json", "(source, target_type)"),
        ("xml_to_json", "(source, target_type=None, schema_path=None, root=None, indent=None, by_alias=None)"),
        ("json_to_xml", "(source, target_type=None, schema_path=None, root=None, indent=None, namespaces=None, ns_map=None)"),
    ],
)
def test_text_signatures(function, signature):
    assert str(inspect.signature(getattr(quorbin, function))) == signature


@pytest.mark.parametrize(
    ("obj", "kwargs", "expected"),
    [
        (Doc(1, 0.5, True, [1, 2], Inner(3), None), {},
         b'{"ID":1,"flag":true,"inner":{"v":3},"note":null,"ratio":0.5,"tag":["1","2"]}'),
        (Doc(1), {"by_alias": False}, b'{"flag":false,"id":1,"inner":null,"note":null,"ratio":0.0,"tags":[]}'),
        (Doc(ratio=math.nan), {"indent": 0}, b'{"ID":0,"flag":false,"inner":null,"note":null,"ratio":null,"tag":[]}'),
        (Inner(7), {"indent": 2}, b'{\n  "v": 7\n}'),
    ],
)
def test_serialize_json(obj, kwargs, expected):
    assert quorbin.serialize_json(obj, **kwargs) == expected


@dataclass
class Bare:
    v: int


def test_absent_attributes_are_left_out():
    bare = Bare(1)
    del bare.v
    assert quorbin.serialize_json(bare) == b"{}"


@pytest.mark.parametrize(
    ("source", "expected"),
    [
        (b'{"ID": " 42 ", "ratio": "1e3", "flag": "TRUE", "tag": 5}', Doc(42, 1000.0, True, [5])),
        (b'{"id": 3.9, "ID": 2, "inner": {"v": "4x"}}', Doc(2, inner=Inner("4x"))),
        (b'{"note": null, "flag": 0}', Doc(flag=False)),
    ],
)
def test_deserialize_json(source, expected):
    assert quorbin.deserialize_json(source, Doc) == expected


@pytest.mark.parametrize("source", [b'{"ID": 1', b"{} x", b"", b"[" * 100000])
def test_deserialize_json_errors(source):
    with pytest.raises(ValueError, match=r"^JSON error: .* at line \d+ column \d+$"):
        quorbin.deserialize_json(source, Doc)


def test_json_round_trip():
    doc = Doc(-(2**63), -0.0, True, [0, 9], Inner(2**63 - 1), "a\"b\\c\u00e9")
    again = quorbin.deserialize_json(quorbin.serialize_json(doc), Doc)
    assert again == doc and math.copysign(1, again.ratio) == -1


def test_transcoding_with_a_class():
    xml = b'<document ID="5"><ratio>2.5</ratio><tag>1</tag><tag>2</tag><inner><v>1</v></inner></document>'
    json = quorbin.xml_to_json(xml, Doc)
    assert json == b'{"ID":5,"inner":{"v":1},"ratio":2.5,"tag":[1,2]}'
    # The root element is the type's name unless a root is given.
    assert quorbin.json_to_xml(json, Doc).startswith(b'<Doc ID="5">')
    assert quorbin.json_to_xml(json, Doc, root="x").startswith(b'<x ID="5">')
    # With a class the schema file is never opened.
    assert quorbin.xml_to_json(xml, Doc, schema_path="/does/not/exist.xsd") == json


@pytest.mark.parametrize(
    ("xml", "kwargs", "expected"),
    [
        (b"<r>a &amp; b &foo; c</r>", {}, b'{"r":"a & b foo c"}'),
        (b"<r/>", {}, b'{"r":null}'),
        (b"<r></r>", {}, b'{"r":""}'),
        (b'<r a="1">x</r>', {}, b'{"r":{"@a":1,"value":"x"}}'),
        (b"<r><p:b>1</p:b><q:b>2</q:b><c> 007 </c></r>", {},
         b'{"r":{"b":[1,2],"c":7}}'),
        (b"<r>1e3</r>", {}, b'{"r":1000.0}'),
        (b"<r><x>NaN</x><y>12abc</y><z>9223372036854775808</z></r>", {},
         b'{"r":{"x":"NaN","y":"12abc","z":9223372036854775808.0}}'),
    ],
)
def test_xml_to_json_without_schema(xml, kwargs, expected):
    assert quorbin.xml_to_json(xml, **kwargs) == expected


@pytest.mark.parametrize(
    ("json", "kwargs", "expected"),
    [
        (b'{"a":{"@id":7,"b":[1,2],"value":"x"}}', {}, b'<a id="7">x<b>1</b><b>2</b></a>'),
        (b'{"a":1,"b":2}', {}, b"<root><a>1</a><b>2</b></root>"),
        (b'{"a":1,"b":2}', {"root": "r"}, b"<r><a>1</a><b>2</b></r>"),
        (b"[1,2]", {}, b"<root>1</root><root>2</root>"),
        (b"null", {}, b"<root/>"),
        (b'{"a":{"b":1}}', {"indent": 2}, b"\n<a>\n  <b>1</b>\n</a>\n"),
    ],
)
def test_json_to_xml_without_schema(json, kwargs, expected):
    assert quorbin.json_to_xml(json, **kwargs) == expected


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda: quorbin.xml_to_json(b""), ValueError, "^Schema error: Empty XML input$"),
        (lambda: quorbin.json_to_xml(b'{"a":'), ValueError, "^Serialization error: Invalid JSON: "),
        (lambda: quorbin.json_to_xml(b"{}", Doc, ns_map={None: "urn:x"}), TypeError, "ns_map"),
        (lambda: quorbin.serialize_json(Doc(), by_alias=1), TypeError, "by_alias"),
        (lambda: quorbin.serialize_json(Doc(), indent=-1), OverflowError, None),
        (lambda: quorbin.xml_to_json("<r/>"), TypeError, "source"),
    ],
)
def test_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_deep_documents_do_not_crash():
    depth = 200_000
    xml = b"<a>" * depth + b"</a>" * depth
    assert quorbin.xml_to_json(xml).startswith(b'{"a":{"a":')
    json = b"[" * depth + b"]" * depth
    assert quorbin.json_to_xml(json).startswith(b"<root>") or quorbin.json_to_xml(json) == b""
