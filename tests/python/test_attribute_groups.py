"""Attribute groups through schema_path: their attributes are read typed and checked, written back,
and the XML written is valid against the schema by an independent validator."""

from __future__ import annotations

import json

import pytest

import quorbin

etree = pytest.importorskip("lxml.etree")

HEAD = ('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:g="urn:g" '
        'targetNamespace="urn:g"{}>')

# Used before it is defined, nested, sharing its name with a model group, from a simple-content
# extension, and defined in a chameleon include (which uses it too).
MAIN = HEAD.format("") + """
  <xs:include schemaLocation="part.xsd"/>
  <xs:element name="root">
    <xs:complexType>
      <xs:group ref="g:common"/>
      <xs:attributeGroup ref="g:common"/>
      <xs:attributeGroup ref="g:included"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="label">
    <xs:complexType><xs:simpleContent><xs:extension base="xs:string">
      <xs:attributeGroup ref="g:extra"/>
      <xs:attribute name="lang" type="xs:language"/>
    </xs:extension></xs:simpleContent></xs:complexType>
  </xs:element>
  <xs:element name="tag" type="g:Tagged"/>
  <xs:group name="common"><xs:sequence><xs:element name="a" type="xs:int"/></xs:sequence>
  </xs:group>
  <xs:attributeGroup name="common">
    <xs:attribute name="id" type="xs:int" use="required"/>
    <xs:attribute name="code">
      <xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[a-c]+"/>
      </xs:restriction></xs:simpleType>
    </xs:attribute>
    <xs:attributeGroup ref="g:extra"/>
  </xs:attributeGroup>
  <xs:attributeGroup name="extra">
    <xs:attribute name="note" type="xs:string"/>
    <xs:attribute name="size" default="3">
      <xs:simpleType><xs:restriction base="xs:int"><xs:maxInclusive value="9"/>
      </xs:restriction></xs:simpleType>
    </xs:attribute>
  </xs:attributeGroup>
</xs:schema>"""

PART = """<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:attributeGroup name="included">
    <xs:attribute name="q" type="xs:boolean" form="qualified"/>
  </xs:attributeGroup>
  <xs:complexType name="Tagged"><xs:attributeGroup ref="included"/></xs:complexType>
</xs:schema>"""


@pytest.fixture
def main_schema(tmp_path):
    (tmp_path / "part.xsd").write_text(PART, encoding="utf-8")
    path = tmp_path / "main.xsd"
    path.write_text(MAIN, encoding="utf-8")
    return str(path)


def assert_valid(xsd_path: str, xml: bytes) -> None:
    validator = etree.XMLSchema(etree.parse(xsd_path))
    assert validator.validate(etree.fromstring(xml)), (xml, validator.error_log)


@pytest.mark.parametrize(
    ("xml", "expected"),
    [
        pytest.param('<g:root xmlns:g="urn:g" id="7" code="ab" note="n" size="4" g:q="true">'
                     "<a>1</a></g:root>",
                     {"id": 7, "code": "ab", "note": "n", "size": 4, "q": True, "a": 1},
                     id="complex-type-nested-included"),
        pytest.param('<g:root xmlns:g="urn:g" id="-1"><a>1</a></g:root>', {"id": -1, "size": 3, "a": 1},
                     id="optional-absent"),
        pytest.param('<g:label xmlns:g="urn:g" note="n" lang="en">text</g:label>',
                     {"note": "n", "size": 3, "lang": "en", "value": "text"},
                     id="simple-content-with-default"),
        pytest.param('<g:tag xmlns:g="urn:g" g:q="false"/>', {"q": False},
                     id="used-inside-the-chameleon-include"),
        pytest.param('<g:root xmlns:g="urn:g" id="1" code="abd"><a>1</a></g:root>',
                     "expected restriction facets", id="pattern-facet"),
        pytest.param('<g:label xmlns:g="urn:g" size="10">t</g:label>',
                     "expected restriction facets", id="nested-bound-facet"),
        pytest.param('<g:root xmlns:g="urn:g" id="x"><a>1</a></g:root>', "expected integer",
                     id="typed"),
    ],
)
def test_grouped_attributes_read_and_write_back(main_schema, xml, expected):
    root = xml.split()[0].removeprefix("<g:")
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            quorbin.xml_to_json(xml.encode(), schema_path=main_schema, root=root)
        return
    assert_valid(main_schema, xml.encode())  # the case itself is valid
    as_json = quorbin.xml_to_json(xml.encode(), schema_path=main_schema, root=root)
    assert json.loads(as_json) == expected
    written = quorbin.json_to_xml(as_json, schema_path=main_schema, root=root)
    assert_valid(main_schema, written)
    assert quorbin.xml_to_json(written, schema_path=main_schema, root=root) == as_json


@pytest.mark.parametrize(("root", "member"), [("root", {"code": "xyz"}), ("label", {"size": 12})])
def test_grouped_attribute_facets_are_checked_on_writing(main_schema, root, member):
    document = {"id": 1, "a": 1} if root == "root" else {"value": "t"}
    with pytest.raises(ValueError, match="expected restriction facets"):
        quorbin.json_to_xml(json.dumps(document | member).encode(), schema_path=main_schema,
                            root=root)


def test_group_cycle_is_broken(tmp_path):
    # Not valid XSD, so no reference validator: the load must end, and each attribute come once.
    path = tmp_path / "cycle.xsd"
    path.write_text(HEAD.format("") + """
      <xs:element name="e"><xs:complexType><xs:attributeGroup ref="g:A"/></xs:complexType>
      </xs:element>
      <xs:attributeGroup name="A"><xs:attribute name="x" type="xs:int"/>
        <xs:attributeGroup ref="g:B"/></xs:attributeGroup>
      <xs:attributeGroup name="B"><xs:attribute name="y" type="xs:int"/>
        <xs:attributeGroup ref="g:A"/></xs:attributeGroup>
      <xs:attributeGroup name="S"><xs:attributeGroup ref="g:S"/></xs:attributeGroup>
    </xs:schema>""", encoding="utf-8")
    out = quorbin.xml_to_json(b'<g:e xmlns:g="urn:g" x="1" y="2"/>', schema_path=str(path),
                              root="e")
    assert json.loads(out) == {"x": 1, "y": 2}


def test_redefined_group_keeps_what_it_redefines(tmp_path):
    (tmp_path / "base.xsd").write_text(HEAD.format("") + """
      <xs:element name="e"><xs:complexType><xs:attributeGroup ref="g:A"/></xs:complexType>
      </xs:element>
      <xs:attributeGroup name="A"><xs:attribute name="x" type="xs:int"/></xs:attributeGroup>
    </xs:schema>""", encoding="utf-8")
    path = tmp_path / "redefining.xsd"
    path.write_text(HEAD.format("") + """
      <xs:redefine schemaLocation="base.xsd">
        <xs:attributeGroup name="A"><xs:attributeGroup ref="g:A"/>
          <xs:attribute name="y" type="xs:int"/></xs:attributeGroup>
      </xs:redefine>
    </xs:schema>""", encoding="utf-8")
    xml = b'<g:e xmlns:g="urn:g" x="1" y="2"/>'
    assert_valid(str(path), xml)
    as_json = quorbin.xml_to_json(xml, schema_path=str(path), root="e")
    assert json.loads(as_json) == {"x": 1, "y": 2}
    assert_valid(str(path), quorbin.json_to_xml(as_json, schema_path=str(path), root="e"))


def test_groups_named_twice_at_every_level_expand_once(tmp_path):
    # Each group names the next twice: 2**40 paths, one attribute per group.
    depth = 40
    groups = "".join(
        f'<xs:attributeGroup name="g{i}"><xs:attribute name="a{i}" type="xs:int"/>'
        f'<xs:attributeGroup ref="g:g{i + 1}"/><xs:attributeGroup ref="g:g{i + 1}"/>'
        "</xs:attributeGroup>" for i in range(depth))
    holders = "".join(
        f'<xs:element name="e{k}"><xs:complexType><xs:attributeGroup ref="g:g0"/>'
        "</xs:complexType></xs:element>" for k in range(50))
    path = tmp_path / "diamond.xsd"
    path.write_text(HEAD.format("") + holders + groups + f'<xs:attributeGroup name="g{depth}"/>'
                    "</xs:schema>", encoding="utf-8")
    out = quorbin.xml_to_json(b'<g:e49 xmlns:g="urn:g" a0="1" a39="2"/>', schema_path=str(path),
                              root="e49")
    assert json.loads(out) == {"a0": 1, "a39": 2}


def test_special_attributes_of_the_built_in_xml_namespace(tmp_path):
    # The import names the remote xml.xsd, which is built in; no reference validator, as it would
    # fetch it.
    path = tmp_path / "special.xsd"
    path.write_text(HEAD.format("") + """
      <xs:import namespace="http://www.w3.org/XML/1998/namespace"
                 schemaLocation="http://www.w3.org/2001/xml.xsd"/>
      <xs:element name="p"><xs:complexType><xs:simpleContent><xs:extension base="xs:string">
        <xs:attributeGroup ref="xml:specialAttrs"/></xs:extension></xs:simpleContent>
      </xs:complexType></xs:element>
    </xs:schema>""", encoding="utf-8")
    xml = b'<g:p xmlns:g="urn:g" xml:lang="en" xml:space="preserve">hi</g:p>'
    as_json = quorbin.xml_to_json(xml, schema_path=str(path), root="p")
    assert json.loads(as_json) == {"lang": "en", "space": "preserve", "value": "hi"}
    written = etree.fromstring(quorbin.json_to_xml(as_json, schema_path=str(path), root="p"))
    assert written.get("{http://www.w3.org/XML/1998/namespace}lang") == "en"
    with pytest.raises(ValueError, match="expected enumeration"):
        quorbin.xml_to_json(xml.replace(b"preserve", b"bogus"), schema_path=str(path), root="p")
