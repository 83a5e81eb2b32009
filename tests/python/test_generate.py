"""Classes generated from XSD files: each small schema of the table is generated, imported,
and its document taken round the class road (read, written, checked by an independent
validator, read again to an equal object)."""

from __future__ import annotations


import pytest

import quorbin
from generated import element_class, generate_quietly, import_module, round_trip

etree = pytest.importorskip("lxml.etree")

XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'
XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'


def schema(body: str, target: str | None = None, extra: str = "") -> str:
    tns = f' targetNamespace="{target}" xmlns="{target}" elementFormDefault="qualified"' if target else ""
    return f'<xs:schema {XS}{tns} {extra}>{body}</xs:schema>'


CASES = {
    "sequence, attributes and occurrences": (schema("""
        <xs:element name="order"><xs:complexType><xs:sequence>
          <xs:element name="item" maxOccurs="unbounded"><xs:complexType>
            <xs:sequence><xs:element name="sku" type="xs:string"/>
              <xs:element name="qty" type="xs:positiveInteger"/>
              <xs:element name="price" type="xs:decimal" minOccurs="0"/></xs:sequence>
            <xs:attribute name="gift" type="xs:boolean"/></xs:complexType></xs:element>
          <xs:element name="placed" type="xs:dateTime"/>
        </xs:sequence><xs:attribute name="id" type="xs:int" use="required"/></xs:complexType>
        </xs:element>"""),
        b'<order id="7"><item gift="true"><sku>A-1</sku><qty>2</qty><price>9.50</price></item>'
        b"<item><sku>B</sku><qty>1</qty></item><placed>2024-01-31T12:30:00Z</placed></order>"),
    "enumeration, pattern, list and union": (schema("""
        <xs:simpleType name="size"><xs:restriction base="xs:string">
          <xs:enumeration value="small"/><xs:enumeration value="x-large"/></xs:restriction></xs:simpleType>
        <xs:simpleType name="code"><xs:restriction base="xs:string">
          <xs:pattern value="\\d{3}-\\p{Lu}+"/></xs:restriction></xs:simpleType>
        <xs:simpleType name="ints"><xs:list itemType="xs:int"/></xs:simpleType>
        <xs:simpleType name="intOrWord"><xs:union memberTypes="xs:int xs:NCName"/></xs:simpleType>
        <xs:simpleType name="justInts"><xs:union memberTypes="ints"/></xs:simpleType>
        <xs:simpleType name="spaced"><xs:restriction base="xs:string">
          <xs:pattern value=" [a-z]+ "/></xs:restriction></xs:simpleType>
        <xs:element name="shirt"><xs:complexType><xs:sequence>
          <xs:element name="code" type="code"/><xs:element name="sizes" type="ints"/>
          <xs:element name="either" type="intOrWord" maxOccurs="2"/>
          <xs:element name="more" type="justInts"/><xs:element name="note" type="spaced"/>
          </xs:sequence><xs:attribute name="size" type="size"/></xs:complexType></xs:element>"""),
        b'<shirt size="x-large"><code>123-AB</code><sizes>1 2 3</sizes><either>4</either>'
        b"<either>four</either><more> 5\n6 </more><note> hi </note></shirt>"),
    "namespaces, unqualified attributes and element references": (schema("""
        <xs:element name="note" type="xs:string"/>
        <xs:element name="memo"><xs:complexType><xs:sequence><xs:element ref="note"/>
          <xs:element name="to" type="xs:string"/></xs:sequence>
          <xs:attribute name="lang" type="xs:language"/></xs:complexType></xs:element>""",
        "urn:memo"),
        b'<m:memo xmlns:m="urn:memo" lang="en"><m:note>hi</m:note><m:to>you</m:to></m:memo>'),
    "choices, repeated choices and mixed content": (schema("""
        <xs:element name="doc"><xs:complexType><xs:sequence>
          <xs:choice><xs:element name="a" type="xs:string"/><xs:element name="b" type="xs:int"/></xs:choice>
          <xs:choice maxOccurs="unbounded"><xs:element name="x" type="xs:string"/>
            <xs:element name="y" type="para"/></xs:choice>
          <xs:element name="p" type="para"/></xs:sequence></xs:complexType></xs:element>
        <xs:complexType name="para" mixed="true"><xs:sequence minOccurs="0" maxOccurs="unbounded">
          <xs:element name="em" type="xs:string"/></xs:sequence></xs:complexType>"""),
        b"<doc><b>3</b><x>1</x><y>in <em>y</em></y><x>2</x><p>Buy <em>now</em> or later</p></doc>"),
    "wildcards and any attributes": (schema("""
        <xs:element name="box"><xs:complexType><xs:sequence><xs:element name="label" type="xs:string"/>
          <xs:any namespace="##other" processContents="lax" minOccurs="0" maxOccurs="unbounded"/>
        </xs:sequence><xs:anyAttribute processContents="skip"/></xs:complexType>
        </xs:element>""", "urn:box"),
        b'<box xmlns="urn:box" xmlns:o="urn:o" tag="t" o:at="a"><label>l</label>'
        b'<o:extra k="v" o:k="w">1<o:in/></o:extra></box>'),
    "an element of any type keeps its content": (schema('<xs:element name="free"/>'),
        b'<free xmlns:o="urn:o" a="1" o:b="2">x<o:b k="2">y</o:b>z<c/></free>'),
    "simple content with attributes, defaults and fixed values": (schema("""
        <xs:element name="price"><xs:complexType><xs:simpleContent><xs:extension base="xs:decimal">
          <xs:attribute name="currency" type="xs:string" default="EUR"/>
          <xs:attribute name="unit" type="xs:string" fixed="each"/>
        </xs:extension></xs:simpleContent></xs:complexType></xs:element>"""),
        b'<price currency="USD">12.50</price>'),
    "extension, abstract types and xsi:type": (schema("""
        <xs:complexType name="shape" abstract="true"><xs:attribute name="label" type="xs:string"/></xs:complexType>
        <xs:complexType name="circle"><xs:complexContent><xs:extension base="shape"><xs:sequence>
          <xs:element name="radius" type="xs:double"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
        <xs:complexType name="square"><xs:complexContent><xs:extension base="shape"><xs:sequence>
          <xs:element name="side" type="xs:float"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>
        <xs:element name="drawing"><xs:complexType><xs:sequence>
          <xs:element name="shape" type="shape" maxOccurs="unbounded"/></xs:sequence></xs:complexType></xs:element>"""),
        f'<drawing {XSI}><shape xsi:type="circle" label="c"><radius>2.5</radius></shape>'
        '<shape xsi:type="square"><side>3</side></shape></drawing>'.encode()),
    "recursion and substitution groups": (schema("""
        <xs:element name="node"><xs:complexType><xs:sequence>
          <xs:element ref="node" minOccurs="0" maxOccurs="unbounded"/><xs:element ref="item" minOccurs="0"/>
        </xs:sequence><xs:attribute name="name" type="xs:string"/></xs:complexType></xs:element>
        <xs:element name="item" type="xs:string"/>
        <xs:element name="special" type="xs:string" substitutionGroup="item"/>"""),
        b'<node name="a"><node name="b"><node name="c"><special>s</special></node></node></node>'),
    "names that are not identifiers": (schema("""
        <xs:element name="class"><xs:complexType><xs:sequence>
          <xs:element name="from" type="xs:string"/><xs:element name="item.2" type="xs:string"/>
          <xs:element name="Meta" type="xs:string"/><xs:element name="field" type="xs:string"/>
          <xs:element name="list" type="xs:string" nillable="true"/></xs:sequence>
          <xs:attribute name="type" type="xs:string"/><xs:attribute name="Type" type="xs:string"/>
        </xs:complexType></xs:element>"""),
        f'<class {XSI} type="t" Type="T"><from>f</from><item.2>2</item.2><Meta>m</Meta>'
        '<field>x</field><list xsi:nil="true"/></class>'.encode()),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_generated_classes_round_trip(case, schema_file, tmp_path):
    text, document = CASES[case]
    path = schema_file(text)
    name = "gen_" + "_".join(word.strip(",:") for word in case.split())
    module = import_module(generate_quietly(path), tmp_path, name)
    validator = etree.XMLSchema(etree.parse(path))
    assert validator.validate(etree.fromstring(document)), validator.error_log.last_error
    cls = element_class(module, etree.fromstring(document).tag)
    read, written, again = round_trip(document, cls)
    assert validator.validate(etree.fromstring(written)), (written, validator.error_log.last_error)
    assert again == read


BOUNDED = schema("""
    <xs:simpleType name="percent"><xs:annotation><xs:documentation>A share, "in" percent.
      </xs:documentation></xs:annotation><xs:restriction base="xs:decimal">
      <xs:minInclusive value="0"/><xs:maxInclusive value="100"/></xs:restriction></xs:simpleType>
    <xs:element name="share" type="percent"/>""")


def test_output_is_deterministic_and_says_what_it_does_not_check(schema_file):
    path = schema_file(BOUNDED)
    with pytest.warns(UserWarning, match="not checked by the generated classes"):
        first = quorbin.generate_classes(path, module_doc="Shares.")
    with pytest.warns(UserWarning):
        assert quorbin.generate_classes(quorbin.load_schema(path), module_doc="Shares.") == first
    assert first.startswith('"""Shares."""\n')
    assert "# min_inclusive '0' is not checked by the class" in first
    assert 'Percent = Decimal\n"""A share, "in" percent."""' in first


def test_generate_command(schema_file, tmp_path, capsys):
    from quorbin.cli import main

    path = schema_file(CASES["sequence, attributes and occurrences"][0])
    out = tmp_path / "orders.py"
    assert main(["generate", path, "-o", str(out)]) == 0
    assert main(["generate", path]) == 0
    assert capsys.readouterr().out == out.read_text() == generate_quietly(path)
    assert main(["generate", str(tmp_path / "missing.xsd")]) == 1
    assert "Failed to read schema file" in capsys.readouterr().err
