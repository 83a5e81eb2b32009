"""Choices read from an XSD file: a repeated (or otherwise extracted) choice reads as an ordered
list of items, mixed content keeps its child elements beside the text, and a type whose whole
content is one choice reads as a record. Every case goes to JSON and back to XML that an
independent validator accepts, with nothing lost on the way."""

from __future__ import annotations

import json

import pytest

import quorbin

etree = pytest.importorskip("lxml.etree")

XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'


def schema(body: str, target: str | None = None) -> str:
    if target is None:
        return f"<xs:schema {XS}>{body}</xs:schema>"
    return (f'<xs:schema {XS} xmlns:t="{target}" targetNamespace="{target}" '
            f'elementFormDefault="qualified">{body}</xs:schema>')


LOCAL = schema("""
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
    </xs:choice></xs:complexType></xs:element>""")

REFS = schema("""
  <xs:element name="K"><xs:complexType>
    <xs:choice minOccurs="0" maxOccurs="unbounded">
      <xs:element ref="t:a"/><xs:element ref="t:p"/>
    </xs:choice></xs:complexType></xs:element>
  <xs:element name="a" type="xs:string"/>
  <xs:element name="p"><xs:complexType><xs:sequence><xs:element name="q" type="xs:int"/>
  </xs:sequence><xs:attribute name="id" type="xs:string"/></xs:complexType></xs:element>""",
                "urn:t")

WILDCARD = schema("""
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:element name="a" type="xs:string"/>
      <xs:any namespace="##other" processContents="lax"/>
    </xs:choice></xs:complexType></xs:element>""", "urn:t")

# The shape of XML Signature's KeyInfoType.
MIXED = schema("""
  <xs:element name="K" type="t:KT"/>
  <xs:complexType name="KT" mixed="true">
    <xs:choice maxOccurs="unbounded">
      <xs:element ref="t:name"/><xs:element ref="t:data"/>
      <xs:any processContents="lax" namespace="##other"/>
    </xs:choice>
    <xs:attribute name="Id" type="xs:ID"/>
  </xs:complexType>
  <xs:element name="name" type="xs:string"/>
  <xs:element name="data"><xs:complexType><xs:sequence maxOccurs="unbounded">
    <xs:element name="cert" type="xs:base64Binary"/></xs:sequence></xs:complexType></xs:element>""",
                 "urn:t")

NESTED = schema("""
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:element name="a" type="xs:string"/>
      <xs:choice><xs:element name="b" type="xs:int"/><xs:element name="c" type="xs:date"/>
      </xs:choice>
    </xs:choice></xs:complexType></xs:element>""")

WITH_SEQUENCE = schema("""
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:sequence><xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
      </xs:sequence>
      <xs:element name="c" type="xs:string"/>
    </xs:choice></xs:complexType></xs:element>""")

# The shape of a SAML Response: fields before a repeated choice and after it.
AROUND = schema("""
  <xs:element name="K"><xs:complexType><xs:sequence>
    <xs:element name="head" type="xs:string"/>
    <xs:choice minOccurs="0" maxOccurs="unbounded">
      <xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
    </xs:choice>
    <xs:element name="tail" type="xs:string" minOccurs="0"/>
  </xs:sequence></xs:complexType></xs:element>""")

TWO_CHOICES = schema("""
  <xs:element name="K"><xs:complexType><xs:sequence>
    <xs:choice maxOccurs="unbounded">
      <xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/></xs:choice>
    <xs:element name="mid" type="xs:string"/>
    <xs:choice maxOccurs="unbounded">
      <xs:element name="c" type="xs:string"/><xs:element name="d" type="xs:int"/></xs:choice>
  </xs:sequence></xs:complexType></xs:element>""")

# A choice in a derived type is extracted without repeating: it reads as optional fields.
DERIVED = schema("""
  <xs:element name="K" type="DT"/>
  <xs:complexType name="BT"><xs:sequence><xs:element name="x" type="xs:string"/></xs:sequence>
  </xs:complexType>
  <xs:complexType name="DT"><xs:complexContent><xs:extension base="BT">
    <xs:choice><xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
    </xs:choice></xs:extension></xs:complexContent></xs:complexType>""")

# The shape of XML Encryption's CipherDataType: the whole content is one choice.
WHOLE = schema("""
  <xs:element name="K"><xs:complexType><xs:sequence>
    <xs:element name="w" type="WT" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
  </xs:element>
  <xs:complexType name="WT"><xs:choice>
    <xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
  </xs:choice></xs:complexType>""")

# A substitution member and an unqualified local element share a local name.
MEMBERS = schema("""
  <xs:element name="head" type="xs:boolean"/>
  <xs:element name="m" substitutionGroup="t:head" type="xs:boolean"/>
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:element ref="t:head"/><xs:element name="m" type="xs:int" form="unqualified"/>
    </xs:choice></xs:complexType></xs:element>""", "urn:t")

# A type that extends one whose whole content is a choice.
EXTENDS_WHOLE = schema("""
  <xs:element name="K" type="DT"/>
  <xs:complexType name="WT"><xs:choice>
    <xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/>
  </xs:choice></xs:complexType>
  <xs:complexType name="DT"><xs:complexContent><xs:extension base="WT">
    <xs:sequence><xs:element name="z" type="xs:int"/></xs:sequence>
  </xs:extension></xs:complexContent></xs:complexType>""")

GROUP = schema("""
  <xs:group name="g"><xs:choice>
    <xs:element name="p" type="xs:string"/><xs:element name="q" type="xs:int"/>
  </xs:choice></xs:group>
  <xs:element name="K"><xs:complexType>
    <xs:choice maxOccurs="unbounded">
      <xs:group ref="g"/><xs:element name="a" type="xs:string"/>
    </xs:choice></xs:complexType></xs:element>""")

CASES = {
    "repeated choice of local elements": (
        LOCAL, b"<K><a>x</a><b>1</b><a>y</a></K>",
        {"items": [{"kind": "a", "value": "x"}, {"kind": "b", "value": 1},
                   {"kind": "a", "value": "y"}]}),
    "repeated choice of references": (
        REFS, b'<t:K xmlns:t="urn:t"><t:p id="i"><t:q>2</t:q></t:p><t:a>x</t:a></t:K>',
        {"items": [{"kind": "p", "value": {"id": "i", "q": 2}}, {"kind": "a", "value": "x"}]}),
    "repeated choice with a wildcard": (
        WILDCARD, b'<t:K xmlns:t="urn:t"><o:z xmlns:o="urn:o" k="v">w</o:z><t:a>x</t:a></t:K>',
        {"items": [{"kind": "any", "value": {"qname": "{urn:o}z", "attributes": {"k": "v"},
                                             "text": "w", "children": []}},
                   {"kind": "a", "value": "x"}]}),
    "mixed content with a repeated choice": (
        MIXED, b'<t:K xmlns:t="urn:t" Id="i">one<t:name>n</t:name>two<t:data><t:cert>AAAA'
               b'</t:cert></t:data><o:z xmlns:o="urn:o">w</o:z>three</t:K>',
        {"Id": "i", "items": [
            {"kind": "#text", "value": "one"}, {"kind": "name", "value": "n"},
            {"kind": "#text", "value": "two"},
            {"kind": "data", "value": {"cert": ["AAAA"]}},
            {"kind": "any", "value": {"qname": "{urn:o}z", "attributes": {}, "text": "w",
                                      "children": []}},
            {"kind": "#text", "value": "three"}]}),
    "choice nested in a repeated choice": (
        NESTED, b"<K><c>2024-01-02</c><a>x</a><b>3</b></K>",
        {"items": [{"kind": "c", "value": "2024-01-02"}, {"kind": "a", "value": "x"},
                   {"kind": "b", "value": 3}]}),
    "sequence in a repeated choice": (
        WITH_SEQUENCE, b"<K><a>x</a><b>1</b><c>y</c><a>z</a><b>2</b></K>",
        {"items": [{"kind": "a", "value": "x"}, {"kind": "b", "value": 1},
                   {"kind": "c", "value": "y"}, {"kind": "a", "value": "z"},
                   {"kind": "b", "value": 2}]}),
    "group reference in a repeated choice": (
        GROUP, b"<K><p>1</p><a>x</a><p>2</p><q>3</q></K>",
        {"items": [{"kind": "p", "value": "1"}, {"kind": "a", "value": "x"},
                   {"kind": "p", "value": "2"}, {"kind": "q", "value": 3}]}),
    "repeated choice between fields": (
        AROUND, b"<K><head>h</head><b>1</b><a>x</a><tail>t</tail></K>",
        {"head": "h", "items": [{"kind": "b", "value": 1}, {"kind": "a", "value": "x"}],
         "tail": "t"}),
    "two repeated choices": (
        TWO_CHOICES, b"<K><b>1</b><a>x</a><mid>m</mid><d>2</d><c>y</c></K>",
        {"items": [{"kind": "b", "value": 1}, {"kind": "a", "value": "x"},
                   {"kind": "mid", "value": "m"}, {"kind": "d", "value": 2},
                   {"kind": "c", "value": "y"}]}),
    "choice in a derived type": (
        DERIVED, b"<K><x>s</x><b>4</b></K>",
        {"x": "s", "b": 4}),
    "substitution member beside a local element of the same name": (
        MEMBERS, b'<t:K xmlns:t="urn:t"><t:m>true</t:m><m>5</m><t:head>false</t:head></t:K>',
        {"items": [{"kind": "m", "value": True}, {"kind": "m_2", "value": 5},
                   {"kind": "head", "value": False}]}),
    "type extending one whose whole content is one choice": (
        EXTENDS_WHOLE, b"<K><b>1</b><z>2</z></K>", {"b": 1, "z": 2}),
    "type whose whole content is one choice": (
        WHOLE, b"<K><w><b>1</b></w><w><a>x</a></w></K>",
        {"w": [{"b": 1}, {"a": "x"}]}),
}


def shape(element) -> tuple:
    """Everything a reader sees: names, attributes, text and tails, children in order."""
    return (element.tag, sorted(element.attrib.items()), element.text or "", element.tail or "",
            [shape(child) for child in element])


@pytest.mark.parametrize(("xsd", "xml", "expected"), CASES.values(), ids=CASES.keys())
def test_choice_content_round_trips(tmp_path, xsd, xml, expected):
    path = tmp_path / "schema.xsd"
    path.write_text(xsd, encoding="utf-8")
    validator = etree.XMLSchema(etree.parse(str(path)))
    assert validator.validate(etree.fromstring(xml)), "the fixture itself is valid"

    as_json = quorbin.xml_to_json(xml, schema_path=str(path), root="K")
    assert json.loads(as_json) == expected
    written = quorbin.json_to_xml(as_json, schema_path=str(path), root="K")
    document = etree.fromstring(written)
    assert validator.validate(document), (written, validator.error_log)
    assert shape(document) == shape(etree.fromstring(xml))


def test_element_only_items_drop_the_whitespace_between_children(tmp_path):
    path = tmp_path / "schema.xsd"
    path.write_text(LOCAL, encoding="utf-8")
    as_json = quorbin.xml_to_json(b"<K>\n  <a>x</a>\n  <b>1</b>\n</K>", schema_path=str(path))
    assert json.loads(as_json) == {"items": [{"kind": "a", "value": "x"},
                                             {"kind": "b", "value": 1}]}


@pytest.mark.parametrize(("items", "message"), [
    ('[{"kind": "c", "value": "x"}]', "Unknown mixed content kind: c"),
    ('[{"kind": "any", "value": "not an element"}]', "Invalid mixed content value for any"),
    ('[{"value": "x"}]', "Mixed content item has no kind"),
])
def test_items_that_fit_no_branch_are_refused(tmp_path, items, message):
    path = tmp_path / "schema.xsd"
    path.write_text(WILDCARD, encoding="utf-8")
    with pytest.raises(ValueError, match=message):
        quorbin.json_to_xml(f'{{"items": {items}}}'.encode(), schema_path=str(path), root="K")
