"""The validator: verdicts over the XSD features, and where and how problems are reported."""

from __future__ import annotations

import pytest

import quorbin

XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'
XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'

ORDER = f"""<xs:schema {XS} targetNamespace="urn:po" xmlns:po="urn:po">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="item" maxOccurs="5000">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="qty" type="xs:positiveInteger"/>
              <xs:element name="note" type="xs:string" minOccurs="0"/>
            </xs:sequence>
            <xs:attribute name="sku" use="required">
              <xs:simpleType>
                <xs:restriction base="xs:string"><xs:pattern value="\\d{{3}}-[A-Z]{{2}}"/></xs:restriction>
              </xs:simpleType>
            </xs:attribute>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>"""

GOOD_ORDER = b'<po:order xmlns:po="urn:po"><item sku="123-AB"><qty>2</qty></item></po:order>'


@pytest.fixture
def order(schema_file):
    return quorbin.load_schema(schema_file(ORDER))


def test_every_problem_with_its_place(order):
    bad = (b'<po:order xmlns:po="urn:po">\n'
           b'<item sku="123-AB"><qty>0</qty></item>\n'
           b'<item sku="12-AB"><qty>3</qty><bogus/><note/></item>\n'
           b'<item><note>x</note></item>\n'
           b'</po:order>')
    found = [(e.line, e.column, e.path, e.reason) for e in order.iter_errors(bad)]
    assert found == [
        (2, 20, "/po:order/item[1]/qty[1]", "type"),
        (3, 7, "/po:order/item[2]/@sku", "pattern"),
        (3, 31, "/po:order/item[2]/bogus[1]", "unexpected-element"),
        (4, 1, "/po:order/item[3]", "missing-attribute"),
        (4, 7, "/po:order/item[3]/note[1]", "unexpected-element"),
    ]
    assert not order.is_valid(bad)
    with pytest.raises(quorbin.ValidationError) as raised:
        order.validate(bad)
    error = raised.value
    assert isinstance(error, ValueError)
    assert str(error) == error.message == error.errors[0].message
    assert (error.line, error.column, error.reason) == (2, 20, "type")
    assert len(error.errors) == len(found)


def test_valid_documents_and_the_one_call_form(order, schema_file):
    assert order.is_valid(GOOD_ORDER)
    assert order.validate(GOOD_ORDER) is None
    assert list(order.iter_errors(GOOD_ORDER)) == []
    for source in (bytearray(GOOD_ORDER), memoryview(GOOD_ORDER)):
        assert order.is_valid(source)
    assert quorbin.validate(GOOD_ORDER, schema_file(ORDER)) is None
    assert quorbin.validate(GOOD_ORDER, order, root="{urn:po}order") is None
    with pytest.raises(quorbin.ValidationError):
        quorbin.validate(b"<po:order xmlns:po='urn:po'/>", order)
    with pytest.raises(TypeError):
        order.is_valid("<text/>")


def test_columns_count_characters_and_paths_keep_prefixes(order):
    bad = '<p:order xmlns:p="urn:po"><!-- ééé --><item sku="123-AB"><qty>x</qty></item></p:order>'
    [error] = order.iter_errors(bad.encode())
    assert (error.line, error.column, error.path) == (1, 58, "/p:order/item[1]/qty[1]")


def test_not_well_formed_and_unknown_roots(order):
    # What came before the fault is reported; nothing after it.
    errors = list(order.iter_errors(b'<po:order xmlns:po="urn:po"><item></po:order><x/>'))
    assert [e.reason for e in errors] == ["missing-attribute", "not-well-formed"]
    [error] = order.iter_errors(b"<order/>")
    assert error.reason == "unexpected-element"
    [error] = order.iter_errors(b'<q:order xmlns:q="urn:po"><undeclared:item/></q:order>')
    assert (error.reason, error.path) == ("not-well-formed", "/q:order/undeclared:item[1]")


def test_errors_are_capped_and_depth_is_limited(schema_file):
    schema = quorbin.load_schema(schema_file(
        f'<xs:schema {XS}><xs:element name="r"><xs:complexType><xs:sequence>'
        '<xs:element name="n" type="xs:int" maxOccurs="unbounded"/>'
        '</xs:sequence></xs:complexType></xs:element>'
        '<xs:element name="any"/></xs:schema>'))
    errors = list(schema.iter_errors(b"<r>" + b"<n>x</n>" * 1500 + b"</r>"))
    assert len(errors) == 1001 and errors[-1].reason == "too-many-errors"
    deep = b"<any>" + b"<a>" * 100_000 + b"</a>" * 100_000 + b"</any>"
    assert [e.reason for e in schema.iter_errors(deep)] == ["depth"]


# (schema body, instance, the reasons expected in order; empty for a valid instance)
CASES = [
    # occurrence bounds with counters
    ('<xs:element name="r"><xs:complexType><xs:sequence>'
     '<xs:element name="a" minOccurs="3" maxOccurs="5000"/></xs:sequence></xs:complexType>'
     '</xs:element>', "<r>" + "<a/>" * 4999 + "</r>", []),
    ('<xs:element name="r"><xs:complexType><xs:sequence>'
     '<xs:element name="a" minOccurs="3" maxOccurs="5000"/></xs:sequence></xs:complexType>'
     '</xs:element>', "<r>" + "<a/>" * 5001 + "</r>", ["unexpected-element"]),
    ('<xs:element name="r"><xs:complexType><xs:sequence minOccurs="2" maxOccurs="2">'
     '<xs:element name="a" maxOccurs="2"/></xs:sequence></xs:complexType></xs:element>',
     "<r><a/><a/><a/></r>", []),
    ('<xs:element name="r"><xs:complexType><xs:sequence minOccurs="2" maxOccurs="2">'
     '<xs:element name="a" maxOccurs="2"/></xs:sequence></xs:complexType></xs:element>',
     "<r><a/></r>", ["missing-element"]),
    # all groups
    ('<xs:element name="r"><xs:complexType><xs:all><xs:element name="a"/>'
     '<xs:element name="b" minOccurs="0"/></xs:all></xs:complexType></xs:element>',
     "<r><b/><a/></r>", []),
    ('<xs:element name="r"><xs:complexType><xs:all><xs:element name="a"/>'
     '<xs:element name="b" minOccurs="0"/></xs:all></xs:complexType></xs:element>',
     "<r><a/><a/></r>", ["unexpected-element"]),
    # wildcards
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:any namespace="##other" '
     'processContents="skip"/></xs:sequence></xs:complexType></xs:element>',
     '<r><x:y xmlns:x="urn:x"><anything/></x:y></r>', []),
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:any namespace="##other"/>'
     '</xs:sequence></xs:complexType></xs:element>', "<r><y/></r>", ["unexpected-element"]),
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:any processContents="lax"/>'
     '</xs:sequence></xs:complexType></xs:element><xs:element name="n" type="xs:int"/>',
     "<r><n>x</n></r>", ["type"]),
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:any processContents="strict"/>'
     '</xs:sequence></xs:complexType></xs:element>', "<r><unknown/></r>",
     ["unexpected-element"]),
    # attributes
    ('<xs:element name="r"><xs:complexType><xs:attribute name="a" type="xs:int" fixed="5"/>'
     '<xs:anyAttribute namespace="urn:x" processContents="skip"/></xs:complexType></xs:element>',
     '<r a=" 5" x:b="?" xmlns:x="urn:x"/>', []),
    ('<xs:element name="r"><xs:complexType><xs:attribute name="a" type="xs:int" fixed="5"/>'
     '</xs:complexType></xs:element>', '<r a="6" b="1"/>', ["fixed", "unexpected-attribute"]),
    # simple content, facets, lists and unions
    ('<xs:element name="r"><xs:simpleType><xs:restriction base="xs:decimal">'
     '<xs:totalDigits value="4"/><xs:fractionDigits value="2"/><xs:maxExclusive value="10.5"/>'
     '</xs:restriction></xs:simpleType></xs:element>', "<r>10.49</r>", []),
    ('<xs:element name="r"><xs:simpleType><xs:restriction base="xs:decimal">'
     '<xs:maxExclusive value="10.5"/></xs:restriction></xs:simpleType></xs:element>',
     "<r>10.50</r>", ["range"]),
    ('<xs:element name="r"><xs:simpleType><xs:list itemType="xs:int"/></xs:simpleType>'
     '</xs:element>', "<r> 1 2\n3 </r>", []),
    ('<xs:element name="r"><xs:simpleType><xs:restriction><xs:simpleType><xs:list '
     'itemType="xs:int"/></xs:simpleType><xs:length value="2"/></xs:restriction></xs:simpleType>'
     '</xs:element>', "<r>1 2 3</r>", ["length"]),
    ('<xs:element name="r"><xs:simpleType><xs:union memberTypes="xs:date xs:boolean"/>'
     '</xs:simpleType></xs:element>', "<r>maybe</r>", ["type"]),
    ('<xs:element name="r"><xs:simpleType><xs:restriction base="xs:float"><xs:enumeration '
     'value="1.0"/></xs:restriction></xs:simpleType></xs:element>', "<r>1e0</r>", []),
    ('<xs:element name="r"><xs:simpleType><xs:restriction base="xs:hexBinary"><xs:length '
     'value="2"/></xs:restriction></xs:simpleType></xs:element>', "<r>0A0B0C</r>", ["length"]),
    ('<xs:element name="r" type="xs:QName"/>', '<r xmlns:p="urn:p">p:x</r>', []),
    ('<xs:element name="r" type="xs:QName"/>', "<r>q:x</r>", ["type"]),
    ('<xs:element name="r" type="xs:duration"/>', "<r>P1Y2MT</r>", ["type"]),
    # names beyond ASCII: XML's name characters, not every non-ASCII character
    ('<xs:element name="r" type="xs:NCName"/>', "<r>\u00e9t\u00e9</r>", []),
    ('<xs:element name="r" type="xs:NCName"/>', "<r>a\u00d7b</r>", ["type"]),
    ('<xs:element name="r" type="xs:NCName"/>', "<r>\u00b7a</r>", ["type"]),
    ('<xs:element name="r" type="xs:NMTOKEN"/>', "<r>\u00b7a</r>", []),
    # nil, abstract, xsi:type and substitution groups
    ('<xs:element name="r" type="xs:int" nillable="true"/>', f'<r {XSI} xsi:nil="true"/>', []),
    ('<xs:element name="r" type="xs:int" nillable="true"/>', f'<r {XSI} xsi:nil="true">1</r>',
     ["nil"]),
    ('<xs:element name="r" type="xs:int"/>', f'<r {XSI} xsi:nil="false">1</r>', ["nil"]),
    ('<xs:complexType name="B"><xs:sequence><xs:element name="a"/></xs:sequence></xs:complexType>'
     '<xs:complexType name="D"><xs:complexContent><xs:extension base="B"><xs:sequence>'
     '<xs:element name="b"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>'
     '<xs:element name="r" type="B"/>', f'<r {XSI} xsi:type="D"><a/><b/></r>', []),
    ('<xs:complexType name="B" block="extension"><xs:sequence><xs:element name="a"/>'
     '</xs:sequence></xs:complexType><xs:complexType name="D"><xs:complexContent>'
     '<xs:extension base="B"/></xs:complexContent></xs:complexType>'
     '<xs:element name="r" type="B"/>', f'<r {XSI} xsi:type="D"><a/></r>', ["type"]),
    ('<xs:complexType name="A" abstract="true"/><xs:element name="r" type="A"/>', "<r/>",
     ["abstract"]),
    ('<xs:element name="head" abstract="true"/><xs:element name="m" substitutionGroup="head"/>'
     '<xs:element name="r"><xs:complexType><xs:sequence><xs:element ref="head"/></xs:sequence>'
     '</xs:complexType></xs:element>', "<r><m/></r>", []),
    ('<xs:element name="head" abstract="true"/><xs:element name="m" substitutionGroup="head"/>'
     '<xs:element name="r"><xs:complexType><xs:sequence><xs:element ref="head"/></xs:sequence>'
     '</xs:complexType></xs:element>', "<r><head/></r>", ["unexpected-element"]),
    ('<xs:element name="head" block="substitution"/><xs:element name="m" '
     'substitutionGroup="head"/><xs:element name="r"><xs:complexType><xs:sequence>'
     '<xs:element ref="head"/></xs:sequence></xs:complexType></xs:element>', "<r><m/></r>",
     ["unexpected-element"]),
    # mixed and empty content
    ('<xs:element name="r"><xs:complexType mixed="true"><xs:sequence><xs:element name="b"/>'
     '</xs:sequence></xs:complexType></xs:element>', "<r>text <b/> more</r>", []),
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:element name="b"/>'
     '</xs:sequence></xs:complexType></xs:element>', "<r>text <b/></r>", ["unexpected-text"]),
    ('<xs:element name="r"><xs:complexType/></xs:element>', "<r>x</r>", ["unexpected-text"]),
    # ID and IDREF
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:element name="e" maxOccurs="9">'
     '<xs:complexType><xs:attribute name="id" type="xs:ID"/><xs:attribute name="ref" '
     'type="xs:IDREFS"/></xs:complexType></xs:element></xs:sequence></xs:complexType>'
     '</xs:element>', '<r><e id="a" ref="b"/><e id="b" ref="a b c"/><e id="a"/></r>',
     ["id", "id"]),
    # identity constraints
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:element name="k" maxOccurs="9">'
     '<xs:complexType><xs:attribute name="n" type="xs:decimal"/></xs:complexType></xs:element>'
     '<xs:element name="ref" type="xs:decimal" maxOccurs="9"/></xs:sequence></xs:complexType>'
     '<xs:key name="K"><xs:selector xpath="k"/><xs:field xpath="@n"/></xs:key>'
     '<xs:keyref name="R" refer="K"><xs:selector xpath="ref"/><xs:field xpath="."/></xs:keyref>'
     '</xs:element>', '<r><k n="1"/><k n="2.0"/><ref>2</ref><ref>1.00</ref></r>', []),
    ('<xs:element name="r"><xs:complexType><xs:sequence><xs:element name="k" maxOccurs="9">'
     '<xs:complexType><xs:attribute name="n" type="xs:decimal"/></xs:complexType></xs:element>'
     '<xs:element name="ref" type="xs:decimal" maxOccurs="9"/></xs:sequence></xs:complexType>'
     '<xs:key name="K"><xs:selector xpath="k"/><xs:field xpath="@n"/></xs:key>'
     '<xs:keyref name="R" refer="K"><xs:selector xpath="ref"/><xs:field xpath="."/></xs:keyref>'
     '</xs:element>', '<r><k n="1"/><k n="1.0"/><k/><ref>3</ref></r>',
     ["identity", "identity", "identity"]),
]


@pytest.mark.parametrize(("body", "instance", "reasons"), CASES)
def test_verdicts(schema_file, body, instance, reasons):
    schema = quorbin.load_schema(schema_file(f"<xs:schema {XS}>{body}</xs:schema>"))
    found = [error.reason for error in schema.iter_errors(instance.encode())]
    assert found == reasons
    assert schema.is_valid(instance.encode()) == (not reasons)
