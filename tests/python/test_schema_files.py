"""xml_to_json and json_to_xml with an XSD file named by schema_path."""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Annotated

import pytest

import quorbin

XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'

ORDER_XSD = f"""<xs:schema {XS}>
  <xs:element name="purchaseOrder" type="PurchaseOrderType"/>
  <xs:complexType name="PurchaseOrderType">
    <xs:sequence>
      <xs:element name="shipTo" type="xs:string"/>
      <xs:element name="item" type="ItemType" maxOccurs="unbounded"/>
    </xs:sequence>
    <xs:attribute name="orderDate" type="xs:date"/>
  </xs:complexType>
  <xs:complexType name="ItemType">
    <xs:sequence>
      <xs:element name="productName" type="xs:string"/>
      <xs:element name="quantity" type="xs:positiveInteger"/>
      <xs:element name="USPrice" type="xs:decimal"/>
    </xs:sequence>
    <xs:attribute name="partNum" type="SKU" use="required"/>
  </xs:complexType>
  <xs:simpleType name="SKU">
    <xs:restriction base="xs:string"><xs:pattern value="\\d{{3}}-[A-Z]{{2}}"/></xs:restriction>
  </xs:simpleType>
</xs:schema>"""

ORDER_XML = (
    b'<purchaseOrder orderDate="1999-10-20"><shipTo>Alice</shipTo>'
    b'<item partNum="872-AA"><productName>Lawnmower</productName><quantity>1</quantity>'
    b"<USPrice>148.95</USPrice></item>"
    b'<item partNum="926-AA"><productName>Monitor</productName><quantity>2</quantity>'
    b"<USPrice>39.98</USPrice></item></purchaseOrder>"
)


def test_xml_to_json_reads_and_validates(schema_file):
    path = schema_file(ORDER_XSD)
    out = json.loads(quorbin.xml_to_json(ORDER_XML, schema_path=path))
    assert out["orderDate"] == "1999-10-20"
    assert out["item"][1] == {"USPrice": "39.98", "partNum": "926-AA", "productName": "Monitor",
                              "quantity": "2"}
    by_name = json.loads(quorbin.xml_to_json(ORDER_XML, schema_path=path, by_alias=False))
    assert set(by_name) == {"order_date", "ship_to", "item"}
    assert set(by_name["item"][0]) == {"product_name", "quantity", "us_price", "part_num"}
    with pytest.raises(ValueError, match="872-A"):
        quorbin.xml_to_json(ORDER_XML.replace(b"872-AA", b"872-A"), schema_path=path)


def test_json_to_xml_round_trip(schema_file):
    path = schema_file(ORDER_XSD)
    text = quorbin.xml_to_json(ORDER_XML, schema_path=path)
    xml = quorbin.json_to_xml(text, schema_path=path)
    assert xml.startswith(b"<PurchaseOrderType ")  # the built type's name without root
    assert quorbin.xml_to_json(xml, schema_path=path) == text
    rooted = quorbin.json_to_xml(text, schema_path=path, root="purchaseOrder")
    assert rooted.startswith(b"<PurchaseOrderType ") or rooted.startswith(b"<purchaseOrder ")


@pytest.mark.parametrize(
    ("xsd", "expected"),
    [
        (None, "^Failed to read schema file: "),
        ("<xs:schema", "^Failed to parse schema: XML parsing error: "),
        (f"<xs:schema {XS}><xs:element name='a' type='xs:nope'/></xs:schema>",
         "^Failed to parse schema: Resolution error: Unknown built-in type xs:nope at line 1$"),
        (f"<xs:schema {XS}><xs:element name='a' type='Missing'/></xs:schema>",
         "^Failed to parse schema: Resolution error: Unresolved type Missing at line 1$"),
        (f"<xs:schema {XS}/>",
         "^Failed to build schema from IR: Schema error: SchemaIR contains no elements or types$"),
    ],
)
def test_schema_file_failures(schema_file, tmp_path, xsd, expected):
    path = str(tmp_path / "absent.xsd") if xsd is None else schema_file(xsd)
    for call in (lambda: quorbin.xml_to_json(b"<a/>", schema_path=path),
                 lambda: quorbin.json_to_xml(b"{}", schema_path=path)):
        with pytest.raises(ValueError, match=expected):
            call()


def test_root_selects_element_or_type(schema_file):
    path = schema_file(ORDER_XSD)
    with pytest.raises(ValueError, match="^Failed to build schema from IR: Schema error: "
                                         "Root element or type 'nothing' not found in schema$"):
        quorbin.xml_to_json(ORDER_XML, schema_path=path, root="nothing")
    item = b'<item partNum="111-BB"><productName>x</productName><quantity>3</quantity>' \
           b"<USPrice>1</USPrice></item>"
    assert json.loads(quorbin.xml_to_json(item, schema_path=path, root="ItemType"))["quantity"] == "3"


def test_file_is_read_on_every_call(schema_file):
    path = schema_file(ORDER_XSD)
    quorbin.xml_to_json(ORDER_XML, schema_path=path)
    schema_file(ORDER_XSD.replace('"xs:positiveInteger"', '"xs:boolean"'))
    with pytest.raises(ValueError):
        quorbin.xml_to_json(ORDER_XML, schema_path=path)


def test_class_wins_over_schema_path(tmp_path):
    @dataclass
    class Doc:
        v: int = 0

    missing = str(tmp_path / "missing.xsd")
    assert quorbin.xml_to_json(b"<Doc><v>1</v></Doc>", Doc, schema_path=missing) == b'{"v":1}'
    assert quorbin.json_to_xml(b'{"v":1}', Doc, schema_path=missing) == b"<Doc><v>1</v></Doc>"


def test_includes_are_followed(schema_file):
    schema_file(f"<xs:schema {XS}><xs:element name='other' type='xs:int'/></xs:schema>", "o.xsd")
    path = schema_file(f"<xs:schema {XS}><xs:include schemaLocation='o.xsd'/>"
                       "<xs:element name='main' type='xs:int'/></xs:schema>")
    assert quorbin.xml_to_json(b"<other>2</other>", schema_path=path, root="other") == (
        b'{"value":2}')
    assert quorbin.xml_to_json(b"<main>1</main>", schema_path=path) == b'{"value":1}'


def test_bounded_integers_check_their_range(schema_file):
    cases = [("byte", b"127", True), ("byte", b"128", False), ("byte", b"-129", False),
             ("unsignedByte", b"-1", False), ("unsignedByte", b"255", True),
             ("short", b"40000", False), ("int", b"2147483648", False),
             ("unsignedInt", b"4294967295", True), ("long", b"-9223372036854775808", True)]
    for type_name, text, ok in cases:
        path = schema_file(f"<xs:schema {XS}><xs:element name='n' type='xs:{type_name}'/>"
                           "</xs:schema>")
        doc = b"<n>" + text + b"</n>"
        if ok:
            assert quorbin.xml_to_json(doc, schema_path=path) == b'{"value":' + text + b"}"
        else:
            with pytest.raises(ValueError, match="integer"):
                quorbin.xml_to_json(doc, schema_path=path)


CHOICES_XSD = f"""<xs:schema {XS}>
  <xs:element name="root" type="Root"/>
  <xs:complexType name="Root">
    <xs:sequence>
      <xs:choice maxOccurs="unbounded">
        <xs:element name="a" type="xs:int"/>
        <xs:element name="b" type="xs:string"/>
      </xs:choice>
      <xs:element name="pick" type="Pick" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:complexType name="Pick">
    <xs:sequence>
      <xs:choice><xs:element name="x" type="xs:int"/><xs:element name="y" type="xs:int"/></xs:choice>
    </xs:sequence>
    <xs:attribute name="kind" type="xs:string"/>
  </xs:complexType>
</xs:schema>"""


def test_choices_extracted_or_optional(schema_file):
    path = schema_file(CHOICES_XSD)
    doc = b"<root><a>1</a><b>two</b><a>3</a><pick kind='k'><y>5</y></pick></root>"
    out = json.loads(quorbin.xml_to_json(doc, schema_path=path, by_alias=False))
    # A single choice stays as optional fields; the repeating one is checked by the content
    # pattern of its type.
    assert out["pick"] == {"kind": "k", "y": 5}
    for bad in (b"<root><pick><x>1</x><y>2</y></pick></root>",
                b"<root><pick><x>1</x></pick><a>1</a></root>"):
        with pytest.raises(ValueError, match="^Schema error: "):
            quorbin.xml_to_json(bad, schema_path=path)


SUBSTITUTION_XSD = f"""<xs:schema {XS}>
  <xs:element name="zoo" type="Zoo"/>
  <xs:complexType name="Zoo">
    <xs:sequence><xs:element ref="animal" maxOccurs="unbounded"/></xs:sequence>
  </xs:complexType>
  <xs:element name="animal" type="xs:string" abstract="true"/>
  <xs:element name="cat" type="xs:string" substitutionGroup="animal"/>
  <xs:element name="dog" type="xs:int" substitutionGroup="animal"/>
</xs:schema>"""


def test_substitution_group_members_replace_an_abstract_head(schema_file):
    path = schema_file(SUBSTITUTION_XSD)
    # Without a root the first element in name order is taken: the head itself.
    assert quorbin.xml_to_json(b"<animal>x</animal>", schema_path=path) == b'{"value":"x"}'
    doc = b"<zoo><cat>tom</cat><dog>3</dog><dog>4</dog></zoo>"
    out = json.loads(quorbin.xml_to_json(doc, schema_path=path, root="zoo"))
    assert out == {"cat": ["tom"], "dog": [3, 4]}
    with pytest.raises(ValueError, match="^Schema error: "):
        quorbin.xml_to_json(b"<zoo><animal>x</animal></zoo>", schema_path=path, root="zoo")


DERIVATION_XSD = f"""<xs:schema {XS}>
  <xs:element name="shape" type="Shape"/>
  <xs:complexType name="Shape"><xs:sequence>
    <xs:element name="name" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:complexType name="Circle"><xs:complexContent><xs:extension base="Shape"><xs:sequence>
    <xs:element name="radius" type="xs:double"/></xs:sequence></xs:extension></xs:complexContent>
  </xs:complexType>
  <xs:complexType name="Node"><xs:sequence>
    <xs:element name="label" type="xs:string"/>
    <xs:element name="next" type="Node" minOccurs="0"/></xs:sequence></xs:complexType>
</xs:schema>"""


def test_xsi_type_derivation_and_recursion(schema_file):
    path = schema_file(DERIVATION_XSD)
    doc = (b'<shape xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="Circle">'
           b"<name>c</name><radius>2.5</radius></shape>")
    assert json.loads(quorbin.xml_to_json(doc, schema_path=path)) == {"name": "c", "radius": 2.5}
    # Nested content of a recursive type keeps every level, and writes back the same.
    node = (b"<Node><label>a</label><next><label>b</label><next><label>c</label></next>"
            b"</next></Node>")
    text = quorbin.xml_to_json(node, schema_path=path, root="Node")
    assert json.loads(text) == {"label": "a", "next": {"label": "b", "next": {"label": "c"}}}
    assert quorbin.json_to_xml(text, schema_path=path, root="Node") == node


def test_upa_violation_is_refused(schema_file):
    path = schema_file(f"""<xs:schema {XS}><xs:element name="r"><xs:complexType><xs:sequence>
        <xs:element name="a" minOccurs="0"/><xs:element name="a"/>
        </xs:sequence></xs:complexType></xs:element></xs:schema>""")
    with pytest.raises(ValueError, match=r"^Failed to parse schema: Malformed schema: Unique "
                                         r"Particle Attribution \(UPA\) violation in anonymous "
                                         r"complexType at byte \d+: adjacent element occurrence "
                                         r"ranges overlap$"):
        quorbin.xml_to_json(b"<r><a/></r>", schema_path=path)


def test_path_arguments_are_checked(schema_file):
    with pytest.raises(TypeError, match="schema_path"):
        quorbin.xml_to_json(b"<a/>", schema_path=b"x.xsd")
    with pytest.raises(ValueError, match="^Failed to read schema file: "):
        quorbin.xml_to_json(b"<a/>", schema_path=schema_file(ORDER_XSD) + "\0.txt")


def _content(body: str) -> str:
    return (f"<xs:schema {XS}><xs:element name='r'><xs:complexType>{body}</xs:complexType>"
            "</xs:element></xs:schema>")


@pytest.mark.parametrize(
    ("body", "message"),
    [
        # Large occurrence bounds are checked as few copies: the overlap still shows.
        ("<xs:sequence><xs:choice maxOccurs='1000000'><xs:element name='a'/>"
         "<xs:element name='b'/></xs:choice><xs:element name='a'/></xs:sequence>",
         r"Unique Particle Attribution \(UPA\) violation in anonymous complexType at byte \d+: "
         r'QName \{ namespace: None, local: "a" \} overlaps QName \{ namespace: None, local: "a" \}'),
        ("<xs:sequence><xs:element name='a' minOccurs='18446744073709551615' "
         "maxOccurs='unbounded'/><xs:element name='b'/></xs:sequence>",
         "UPA occurrence range overflows"),
    ],
)
def test_hostile_content_models_hit_a_budget(schema_file, body, message):
    path = schema_file(_content(body))
    with pytest.raises(ValueError, match=f"^Failed to parse schema: Malformed schema: {message}$"):
        quorbin.xml_to_json(b"<r/>", schema_path=path)


def test_huge_occurrence_bounds_load_and_keep_what_can_be_checked(schema_file):
    # Counts no document ever reaches: the maximum is read as unbounded, the minimum is kept,
    # and the choice repeats like any other, every occurrence kept in order.
    path = schema_file(_content("<xs:choice minOccurs='2' maxOccurs='999999999999999'>"
                                "<xs:element name='a'/><xs:element name='b'/></xs:choice>"))
    assert json.loads(quorbin.xml_to_json(b"<r><a/><b/><a/></r>", schema_path=path)) == {
        "items": [{"kind": "a", "value": ""}, {"kind": "b", "value": ""},
                  {"kind": "a", "value": ""}]}
    with pytest.raises(ValueError, match="Content model"):
        quorbin.xml_to_json(b"<r><a/></r>", schema_path=path)


@pytest.mark.parametrize("max_occurs", ["5", "unbounded"])
def test_repeated_group_references_keep_every_occurrence(schema_file, max_occurs):
    path = schema_file(_content(
        f"<xs:sequence><xs:group ref='g' maxOccurs='{max_occurs}'/></xs:sequence>"
        "</xs:complexType></xs:element><xs:group name='g'><xs:choice><xs:element name='a'/>"
        "<xs:element name='b' type='xs:int'/></xs:choice></xs:group>"
        "<xs:element name='x'><xs:complexType>"))
    assert json.loads(quorbin.xml_to_json(b"<r><a>1</a><b>2</b><a>3</a></r>",
                                          schema_path=path, root="r")) == {
        "a": ["1", "3"], "b": [2]}


@pytest.mark.parametrize(
    ("attributes", "document", "expected"),
    [
        # An empty simple-typed root holds the empty text, which its facets judge.
        ("type='short3'", b"<r></r>", "expected restriction facets, got ''"),
        ("type='short3'", b"<r/>", "expected restriction facets, got ''"),
        ("type='xs:int'", b"<r/>", "expected integer"),
        ("type='xs:string'", b"<r/>", {"value": ""}),
        ("type='xs:int' default='7'", b"<r/>", {"value": 7}),
        ("type='xs:int' fixed='7'", b"<r></r>", {"value": 7}),
        ("type='xs:int' fixed='7'", b"<r>8</r>", "Fixed value constraint violated"),
        ("type='xs:int' nillable='true'",
         b"<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'/>", {}),
    ],
)
def test_empty_simple_typed_root(schema_file, attributes, document, expected):
    path = schema_file(f"<xs:schema {XS}><xs:element name='r' {attributes}/>"
                       "<xs:simpleType name='short3'><xs:restriction base='xs:string'>"
                       "<xs:minLength value='3'/></xs:restriction></xs:simpleType></xs:schema>")
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            quorbin.xml_to_json(document, schema_path=path, root="r")
    else:
        assert json.loads(quorbin.xml_to_json(document, schema_path=path, root="r")) == expected


def test_hostile_schema_texts_fail_cleanly(schema_file):
    deep = "<xs:sequence>" * 50000 + "</xs:sequence>" * 50000
    texts = [
        _content(deep),
        f"<xs:schema {XS}>" + "<xs:element name='e'><xs:complexType><xs:sequence>" * 3000
        + "</xs:sequence></xs:complexType></xs:element>" * 3000 + "</xs:schema>",
        "<!DOCTYPE s [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
        f"<xs:schema {XS}><xs:element name='r' type='xs:string'/></xs:schema>",
    ]
    for text in texts:
        path = schema_file(text)
        try:
            quorbin.xml_to_json(b"<r/>", schema_path=path)
        except ValueError as error:
            assert str(error).startswith("Failed to parse schema: "), str(error)[:200]


def test_xsd_patterns_keep_their_dialect_and_class_patterns_theirs(schema_file):
    # In a schema file ^ and $ are characters and \i, \c, subtraction are XSD's; a class keeps
    # the engine's syntax, anchors included.
    cases = [(r"$\d+", b"$12", True), ("^a$", b"^a$", True), ("^a$", b"a", False),
             (r"\i\c*", "_é-1".encode(), True), (r"\i\c*", b"1a", False),
             ("[a-z-[aeiou]]+", b"xyz", True), ("[a-z-[aeiou]]+", b"xaz", False),
             (r"\p{IsBasicLatin}+", "é".encode(), False), (".", b"\r", False)]
    for pattern, text, ok in cases:
        path = schema_file(f"""<xs:schema {XS}><xs:element name='v'><xs:simpleType>
            <xs:restriction base='xs:string'><xs:pattern value='{pattern}'/></xs:restriction>
            </xs:simpleType></xs:element></xs:schema>""")
        doc = b"<v>" + text.replace(b"\r", b"&#13;") + b"</v>"
        if ok:
            quorbin.xml_to_json(doc, schema_path=path)
        else:
            with pytest.raises(ValueError, match="expected restriction facets"):
                quorbin.xml_to_json(doc, schema_path=path)

    @dataclass
    class Holder:
        v: Annotated[str, ("quorbin_patterns", ("^a$",))] = ""

    assert quorbin.xml_to_json(b"<Holder><v>a</v></Holder>", Holder) == b'{"v":"a"}'


@pytest.mark.parametrize(("pattern", "reason"), [
    ("(?i)abc", "quantifier '?' does not follow an atom"),
    (r"\p{IsKlingon}", "unknown block 'IsKlingon'"),
    ("a{1001}", "a repetition count above 1000 is beyond the regular-expression engine"),
])
def test_pattern_outside_the_xsd_dialect_fails_the_load(schema_file, pattern, reason):
    path = schema_file(f"<xs:schema {XS}><xs:simpleType name='s'>\n"
                       f"<xs:restriction base='xs:string'><xs:pattern value='{pattern}'/>"
                       "</xs:restriction></xs:simpleType><xs:element name='v' type='s'/>"
                       "</xs:schema>")
    with pytest.raises(ValueError) as error:
        quorbin.xml_to_json(b"<v>abc</v>", schema_path=path)
    assert str(error.value) == (f"Failed to parse schema: Malformed schema: invalid XSD pattern "
                                f"'{pattern}': {reason} at line 2")


def _all_group(members: list[str]) -> str:
    elements = "".join(f"<xs:element name='{m}' type='xs:int' minOccurs='0'/>" for m in members)
    return _content(f"<xs:all>{elements}</xs:all>")


def test_all_group_of_any_size(schema_file):
    names = [f"e{i}" for i in range(30)]
    path = schema_file(_all_group(names))
    # Members in any order read; the JSON keeps them by name.
    for order in (names, names[::-1], names[1::2] + names[::2]):
        doc = ("<r>" + "".join(f"<{n}>{n[1:]}</{n}>" for n in order) + "</r>").encode()
        out = json.loads(quorbin.xml_to_json(doc, schema_path=path))
        assert out == {n: int(n[1:]) for n in names}
        again = quorbin.xml_to_json(quorbin.json_to_xml(json.dumps(out).encode(), schema_path=path),
                                    schema_path=path)
        assert json.loads(again) == out
    with pytest.raises(ValueError, match=r"Unique Particle Attribution \(UPA\) violation .*"
                                         r"local: \"e7\" \} overlaps"):
        quorbin.xml_to_json(b"<r/>", schema_path=schema_file(_all_group(names + ["e7"])))


@pytest.mark.parametrize(
    ("base", "facet", "text", "ok"),
    [
        ("hexBinary", "<xs:length value='2'/>", "0a0B", True),
        ("hexBinary", "<xs:length value='2'/>", "0a0B0c", False),
        ("hexBinary", "", "0a0", False),  # odd number of digits
        ("base64Binary", "<xs:maxLength value='1'/>", "Yw==", True),
        ("base64Binary", "<xs:maxLength value='1'/>", "YWI=", False),
        ("base64Binary", "", "Y*==", False),
        ("decimal", "<xs:maxInclusive value='9007199254740992'/>", "9007199254740993", False),
        ("decimal", "<xs:minExclusive value='0.1000000000000000000001'/>",
         "0.10000000000000000000011", True),
        ("integer", "<xs:maxExclusive value='-99999999999999999999.5'/>",
         "-99999999999999999999", False),
        ("duration", "<xs:maxInclusive value='P1Y'/>", "P11M27D", True),
        ("duration", "<xs:maxInclusive value='P1Y'/>", "P11M30D", False),  # not in 1903
        ("duration", "<xs:maxInclusive value='P30D'/>", "P1M", False),  # indeterminate
        ("duration", "<xs:minInclusive value='P1M'/>", "P32D", True),
    ],
)
def test_datatype_facets_of_schema_types(schema_file, base, facet, text, ok):
    path = schema_file(f"<xs:schema {XS}><xs:element name='v'><xs:simpleType>"
                       f"<xs:restriction base='xs:{base}'>{facet}</xs:restriction>"
                       "</xs:simpleType></xs:element></xs:schema>")
    doc = f"<v>{text}</v>".encode()
    if ok:
        assert json.loads(quorbin.xml_to_json(doc, schema_path=path)) == {"value": text}
    else:
        with pytest.raises(ValueError, match="Scalar parse error for field 'value'"):
            quorbin.xml_to_json(doc, schema_path=path)


def test_notation_attributes(schema_file):
    path = schema_file(f"""<xs:schema {XS}>
      <xs:notation name="jpeg" public="image/jpeg"/>
      <xs:notation name="png" public="image/png"/>
      <xs:simpleType name="Format">
        <xs:restriction base="xs:NOTATION">
          <xs:enumeration value="jpeg"/><xs:enumeration value="png"/>
        </xs:restriction>
      </xs:simpleType>
      <xs:element name="picture">
        <xs:complexType><xs:simpleContent><xs:extension base="xs:string">
          <xs:attribute name="format" type="Format"/>
        </xs:extension></xs:simpleContent></xs:complexType>
      </xs:element>
    </xs:schema>""")
    out = json.loads(quorbin.xml_to_json(b'<picture format="png">x</picture>', schema_path=path))
    assert out == {"format": "png", "value": "x"}
    with pytest.raises(ValueError, match="expected enumeration, got 'gif'"):
        quorbin.xml_to_json(b'<picture format="gif">x</picture>', schema_path=path)


def test_blocked_substitution_head_keeps_its_members_out(schema_file):
    def schema(block: str) -> str:
        return (f"<xs:schema {XS}><xs:element name='h' type='xs:string' {block}/>"
                "<xs:element name='m' type='xs:string' substitutionGroup='h'/>"
                "<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='h'/>"
                "</xs:sequence></xs:complexType></xs:element></xs:schema>")
    doc = b"<r><m>x</m></r>"
    open_head = schema_file(schema(""))
    assert json.loads(quorbin.xml_to_json(doc, schema_path=open_head, root="r")) == {"m": "x"}
    # Blocked, m is no member: an unknown child, passed over like any other.
    blocked = schema_file(schema("block='substitution'"))
    assert json.loads(quorbin.xml_to_json(doc, schema_path=blocked, root="r")) == {}


@pytest.mark.parametrize(
    ("block", "block_default", "substitutes"),
    [("", "", True), ("block='extension'", "", False), ("block='#all'", "", False),
     ("block='restriction'", "", True), ("", "blockDefault='extension'", False),
     ("block=''", "blockDefault='#all'", True)],
)
def test_blocked_derivations_take_no_xsi_type(schema_file, block, block_default, substitutes):
    path = schema_file(DERIVATION_XSD.replace("<xs:complexType name=\"Shape\">",
                                              f"<xs:complexType name=\"Shape\" {block}>")
                       .replace(f"<xs:schema {XS}>", f"<xs:schema {XS} {block_default}>"))
    doc = (b'<shape xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="Circle">'
           b"<name>c</name><radius>2.5</radius></shape>")
    # A blocked derivation is unknown to xsi:type: the declared type reads the element.
    expected = {"name": "c", "radius": 2.5} if substitutes else {"name": "c"}
    assert json.loads(quorbin.xml_to_json(doc, schema_path=path)) == expected


@pytest.mark.parametrize(
    ("base", "facet", "text", "ok"),
    [
        # Patterns see the value after its whiteSpace rule: collapsed for all but strings.
        ("boolean", "<xs:pattern value='false'/>", "\n  false\n", True),
        ("token", "<xs:pattern value='a b'/>", " a \t b ", True),
        ("string", "<xs:pattern value='a b'/>", " a b", False),
        ("string", "<xs:whiteSpace value='collapse'/><xs:pattern value='a b'/>", " a  b ", True),
        ("normalizedString", "<xs:pattern value='a b'/>", "a\tb", True),
        # Lengths of the built-in list types count their items.
        ("IDREFS", "<xs:length value='2'/>", "foofo more", True),
        ("NMTOKENS", "<xs:maxLength value='1'/>", "  foofo  ", True),
        ("NMTOKENS", "<xs:minLength value='3'/>", "a b", False),
    ],
)
def test_whitespace_rules_and_list_lengths(schema_file, base, facet, text, ok):
    path = schema_file(f"<xs:schema {XS}><xs:element name='v'><xs:simpleType>"
                       f"<xs:restriction base='xs:{base}'>{facet}</xs:restriction>"
                       "</xs:simpleType></xs:element></xs:schema>")
    doc = f"<v>{text}</v>".replace("\t", "&#9;").encode()
    if ok:
        quorbin.xml_to_json(doc, schema_path=path)
    else:
        with pytest.raises(ValueError, match="expected restriction facets"):
            quorbin.xml_to_json(doc, schema_path=path)
