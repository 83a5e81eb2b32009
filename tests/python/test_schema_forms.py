"""Element and attribute forms, inline types of local attributes, and wildcard namespace
constraints, through schema_path: a document valid against its schema reads, and the XML written
back from its JSON is valid against the same schema by an independent validator."""

from __future__ import annotations

import json
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import quorbin
from corpus import corpus_dir

etree = pytest.importorskip("lxml.etree")

HEAD = ('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:f" '
        'xmlns:f="urn:f" {}>')
# A choice gives the root type a content pattern, which sees the namespaces of the children.
BODY = """
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:choice>{children}</xs:choice>
        <xs:element name="tail" minOccurs="0" maxOccurs="unbounded">
          <xs:complexType><xs:sequence>
            <xs:element name="leaf" type="xs:int"/>
          </xs:sequence></xs:complexType>
        </xs:element>
      </xs:sequence>
      {attributes}
    </xs:complexType>
  </xs:element>
  {extra}
</xs:schema>"""


def schema(defaults="", children='<xs:element name="a" type="xs:int"/>', attributes="",
           extra=""):
    return HEAD.format(defaults) + BODY.format(children=children, attributes=attributes,
                                               extra=extra)


FORM_CASES = [
    pytest.param(schema(), '<f:root xmlns:f="urn:f"><a>1</a><tail><leaf>2</leaf></tail></f:root>',
                 id="unqualified-by-default"),
    pytest.param(schema('elementFormDefault="qualified"'),
                 '<root xmlns="urn:f"><a>1</a><tail><leaf>2</leaf></tail></root>',
                 id="qualified-by-default"),
    pytest.param(schema(children='<xs:element name="a" type="xs:int" form="qualified"/>'),
                 '<f:root xmlns:f="urn:f"><f:a>1</f:a><tail><leaf>2</leaf></tail></f:root>',
                 id="form-qualified-overrides"),
    pytest.param(schema('elementFormDefault="qualified"',
                        children='<xs:element name="a" type="xs:int" form="unqualified"/>'),
                 '<root xmlns="urn:f"><a xmlns="">1</a><tail><leaf>2</leaf></tail></root>',
                 id="form-unqualified-overrides"),
    pytest.param(schema(children='<xs:element ref="f:a"/>',
                        extra='<xs:element name="a" type="xs:int"/>'),
                 '<f:root xmlns:f="urn:f"><f:a>1</f:a></f:root>', id="ref-to-global"),
    pytest.param(schema(children='<xs:group ref="f:g"/>',
                        extra='<xs:group name="g"><xs:sequence>'
                              '<xs:element name="a" type="xs:int"/></xs:sequence></xs:group>'),
                 '<f:root xmlns:f="urn:f"><a>1</a></f:root>', id="group"),
    pytest.param(schema('attributeFormDefault="qualified"',
                        attributes='<xs:attribute name="x" type="xs:int"/>'
                                   '<xs:attribute name="y" type="xs:int" form="unqualified"/>'),
                 '<f:root xmlns:f="urn:f" f:x="3" y="4"><a>1</a></f:root>',
                 id="attributes-qualified-by-default"),
    pytest.param(schema(attributes='<xs:attribute name="x" type="xs:int" form="qualified"/>'
                                   '<xs:attribute name="y" type="xs:int"/>'),
                 '<f:root xmlns:f="urn:f" f:x="3" y="4"><a>1</a></f:root>',
                 id="attribute-form-qualified"),
]


def assert_valid(xsd_path: str, xml: bytes) -> None:
    validator = etree.XMLSchema(etree.parse(xsd_path))
    document = etree.fromstring(xml)
    assert validator.validate(document), (xml, validator.error_log)


@pytest.mark.parametrize(("xsd", "xml"), FORM_CASES)
@pytest.mark.parametrize("ns_map", [None, {"": "urn:f"}], ids=["prefixed", "default-namespace"])
def test_forms_read_and_write_back_valid_xml(schema_file, xsd, xml, ns_map):
    path = schema_file(xsd)
    assert_valid(path, xml.encode())  # the fixture itself is valid
    as_json = quorbin.xml_to_json(xml.encode(), schema_path=path, root="root")
    assert json.loads(as_json)["a"] == 1
    written = quorbin.json_to_xml(as_json, schema_path=path, root="root", ns_map=ns_map)
    assert_valid(path, written)
    assert quorbin.xml_to_json(written, schema_path=path, root="root") == as_json


def test_wrongly_qualified_children_are_refused(schema_file):
    path = schema_file(schema())
    with pytest.raises(ValueError, match="Content model constraint violated"):
        quorbin.xml_to_json(b'<root xmlns="urn:f"><a>1</a></root>', schema_path=path)


ATTRIBUTE_TYPES = f"""{HEAD.format("")}
  <xs:element name="root">
    <xs:complexType>
      <xs:attribute name="code">
        <xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[a-c]+"/>
        </xs:restriction></xs:simpleType>
      </xs:attribute>
      <xs:attribute name="count">
        <xs:simpleType><xs:restriction base="xs:int"><xs:maxInclusive value="9"/>
        </xs:restriction></xs:simpleType>
      </xs:attribute>
      <xs:attribute name="plain"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType>
      </xs:attribute>
    </xs:complexType>
  </xs:element>
</xs:schema>"""


@pytest.mark.parametrize(
    ("attributes", "expected"),
    [
        ('code="abc" count="7" plain="-2"', {"code": "abc", "count": 7, "plain": -2}),
        ('code="abd"', "expected restriction facets"),
        ('count="10"', "expected restriction facets"),
        ('plain="x"', "expected integer"),
    ],
)
def test_inline_attribute_types(schema_file, attributes, expected):
    path = schema_file(ATTRIBUTE_TYPES)
    xml = f'<f:root xmlns:f="urn:f" {attributes}/>'.encode()
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            quorbin.xml_to_json(xml, schema_path=path)
        return
    as_json = quorbin.xml_to_json(xml, schema_path=path)
    assert json.loads(as_json) == expected
    assert_valid(path, quorbin.json_to_xml(as_json, schema_path=path, root="root"))


@pytest.mark.parametrize("member", [{"code": "xyz"}, {"count": 12}])
def test_inline_attribute_facets_are_checked_on_writing(schema_file, member):
    path = schema_file(ATTRIBUTE_TYPES)
    with pytest.raises(ValueError, match="expected restriction facets"):
        quorbin.json_to_xml(json.dumps(member).encode(), schema_path=path, root="root")


@dataclass
class Extensible:
    class Meta:
        name = "Extensible"
        namespace = "urn:own"

    name: str = field(default="x", metadata={"type": "Element"})
    extra: list[object] = field(default_factory=list,
                                metadata={"type": "Wildcard", "namespace": "##other"})


def test_wildcard_constraint_is_not_declared_as_namespace():
    obj = Extensible(extra=[quorbin.AnyElement(qname="{urn:theirs}note", text="hi")])
    xml = quorbin.serialize(obj)
    assert b"##other" not in xml
    root = ET.fromstring(xml)
    assert root.find("{urn:theirs}note").text == "hi"
    assert quorbin.deserialize(xml, Extensible) == obj


CORPUS = corpus_dir()
# The samples that the corpus manifest marks valid, with the schema of their namespace.
GPX_VALID = [("gpx-1.0.xsd", "Mojstrovka"), ("gpx-1.0.xsd", "cerknicko-without-times"),
             ("gpx-1.0.xsd", "gpx1.0_with_all_fields"), ("gpx-1.1.xsd", "file"),
             ("gpx-1.1.xsd", "gpx_with_garmin_extension")]


@pytest.mark.skipif(CORPUS is None, reason="shared corpus not present")
@pytest.mark.parametrize(("xsd", "sample"), GPX_VALID)
def test_gpx_round_trip_is_valid(xsd, sample):
    gpx = CORPUS / "realworld" / "gpx"
    path = str(gpx / xsd)
    as_json = quorbin.xml_to_json((gpx / "instances" / f"{sample}.gpx").read_bytes(),
                                  schema_path=path, root="gpx")
    written = quorbin.json_to_xml(as_json, schema_path=path, root="gpx")
    assert b"##" not in written
    ET.fromstring(written)  # a strict parser takes it
    assert_valid(path, written)
