"""serialize: Python objects written as XML bytes, and read back by deserialize."""

from __future__ import annotations

import decimal
import enum
import math
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from types import SimpleNamespace as Item
from typing import Annotated, List, Optional, Union

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorbin
from quorbin._quorbin import serialize

SPECIAL = "a<b&\"c'd\r"


def attribute(default="", **extra):
    return field(default=default, metadata={"type": "Attribute", **extra})


class Color(enum.Enum):
    RED = "r"
    GREEN = "g"


class Level(enum.Enum):
    LOW = 1
    HIGH = 2


@dataclass
class Text:
    h: str = attribute()
    b: str = ""


@dataclass
class Empty:
    pass


@dataclass
class Box:
    e: Optional[Empty] = None
    s: Optional[str] = ""


@dataclass
class Scalars:
    i: int = 0
    f: float = 0.0
    b: bool = False
    c: Color = Color.RED
    numbers: list[int] = field(default_factory=list)


@dataclass
class NsInner:
    class Meta:
        namespace = "urn:b"

    v: int = 0


@dataclass
class NsOuter:
    class Meta:
        namespace = "http://a.example/"

    x: str = field(default="1", metadata={"namespace": "http://c.example/"})
    inner: NsInner = field(default_factory=NsInner)


@dataclass
class Animal:
    name: str = ""


@dataclass
class Dog(Animal):
    bark: str = ""


@dataclass
class Pen:
    animal: Optional[Animal] = None
    animals: list[Animal] = field(default_factory=list)


@dataclass
class Open:
    attrs: dict = field(default_factory=dict, metadata={"type": "Attributes"})
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


@dataclass
class Inline:
    n: int = 0


@dataclass
class Paragraph:
    class Meta:
        mixed_branches = [
            ("#text", "#text", None, "str"),
            ("bold", "b", None, "str"),
            ("num", "n", None, "int"),
            ("inline", "i", "urn:x", "Inline"),
        ]
        mixed_items = "content"

    content: List = field(default_factory=list)


@dataclass
class Renamed:
    class Meta:
        name = "doc"

    v: int = 1


@dataclass
class Checked:
    v: str = field(default="a", metadata={"fixed": "a"})
    t: list[int] = field(default_factory=list, metadata={"tokens": True})
    flags: list[bool] = field(default_factory=list, metadata={"tokens": True, "type": "Attribute"})


@dataclass
class Flagged:
    on: Optional[Annotated[bool, ("quorbin_patterns", ("true|false",))]] = None


@dataclass
class Tokens:
    v: list[Union[int, bool]] = field(default_factory=list, metadata={"tokens": True})
    f: list[float] = field(default_factory=list, metadata={"tokens": True})
    g: list[float] = field(default_factory=list)


@dataclass
class Node:
    label: str = ""
    children: list[Node] = field(default_factory=list)
    next: Optional[Node] = None


@dataclass
class Pair:
    first: str
    second: str


def without(obj, name):
    delattr(obj, name)
    return obj


class Unreadable:
    @property
    def first(self):
        raise RuntimeError("not readable")

    second = "2"


ELEMENT = ET.fromstring('<e z="1" a="2">hi<c/></e>')

BYTES = [
    pytest.param(Text(SPECIAL + "\t\n", SPECIAL + "\t\n"), {},
                 b'<Text h="a&lt;b&amp;&quot;c&apos;d&#13;&#9;&#10;">'
                 b"<b>a&lt;b&amp;&quot;c&apos;d&#13;\t\n</b></Text>", id="escaping"),
    pytest.param(Box(Empty(), ""), {}, b"<Box><e></e><s></s></Box>", id="compact"),
    pytest.param(Box(Empty(), ""), {"indent": 2},
                 b"<Box>\n  <e>\n  </e>\n  <s></s>\n</Box>", id="indent-2"),
    pytest.param(Box(Empty(), ""), {"indent": 0}, b"<Box>\n<e>\n</e>\n<s></s>\n</Box>",
                 id="indent-0"),
    pytest.param(Box(None, None), {}, b"<Box></Box>", id="none-left-out"),
    pytest.param(without(Pair("1", "2"), "first"), {"target_type": Pair},
                 b"<Pair><second>2</second></Pair>", id="missing-attribute-absent"),
    pytest.param(Unreadable(), {"target_type": Pair}, b"<Pair><second>2</second></Pair>",
                 id="raising-property-absent"),
    pytest.param(Scalars(Level.HIGH, 1, True, Color.GREEN, [1, 2]), {},
                 b"<Scalars><i>2</i><f>1.0</f><b>true</b><c>g</c>"
                 b"<numbers>1</numbers><numbers>2</numbers></Scalars>", id="scalars"),
    pytest.param(Scalars(numbers=(1, 2)), {},
                 b"<Scalars><i>0</i><f>0.0</f><b>false</b><c>r</c></Scalars>",
                 id="tuple-in-repeated-left-out"),
    pytest.param(NsOuter(), {},
                 b'<ns0:NsOuter xmlns:ns0="http://a.example/" xmlns:ns1="http://c.example/" '
                 b'xmlns:ns2="urn:b"><ns1:x>1</ns1:x><ns2:inner><ns2:v>0</ns2:v></ns2:inner>'
                 b"</ns0:NsOuter>", id="prefixes"),
    pytest.param(NsOuter(), {"ns_map": {"ns0": "urn:other"}},
                 b'<ns1:NsOuter xmlns:ns0="urn:other" xmlns:ns1="http://a.example/" '
                 b'xmlns:ns2="http://c.example/" xmlns:ns3="urn:b"><ns2:x>1</ns2:x>'
                 b"<ns3:inner><ns3:v>0</ns3:v></ns3:inner></ns1:NsOuter>", id="map-takes-ns0"),
    pytest.param(NsOuter(), {"ns_map": {"http://c.example/": "c", None: "http://a.example/"}},
                 b'<NsOuter xmlns:c="http://c.example/" xmlns="http://a.example/" '
                 b'xmlns:ns0="urn:b"><c:x>1</c:x><ns0:inner><ns0:v>0</ns0:v></ns0:inner>'
                 b"</NsOuter>", id="map-namespace-to-prefix"),
    pytest.param(NsOuter(), {"namespaces": False},
                 b"<NsOuter><x>1</x><inner><v>0</v></inner></NsOuter>", id="namespaces-off"),
    pytest.param(Pen(Dog("d", "woof"), [Animal("a"), Dog("e", "w")]), {},
                 b'<Pen xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                 b'<animal xsi:type="Dog"><name>d</name><bark>woof</bark></animal>'
                 b'<animals><name>a</name></animals>'
                 b'<animals xsi:type="Dog"><name>e</name><bark>w</bark></animals></Pen>',
                 id="xsi-type"),
    pytest.param(Pen(animals=[Item(name="x"), Dog("d", "w"), Item(name="y"), Dog("e", "v")]), {},
                 b'<Pen xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                 b'<animals><name>x</name></animals>'
                 b'<animals xsi:type="Dog"><name>d</name><bark>w</bark></animals>'
                 b'<animals><name>y</name></animals>'
                 b'<animals xsi:type="Dog"><name>e</name><bark>v</bark></animals></Pen>',
                 id="unbound-and-derived-items-alternate"),
    pytest.param(Open(attrs={"z": "1", "a": "<", "m": "3"}), {},
                 b'<Open a="&lt;" m="3" z="1"></Open>', id="wildcard-attributes-sorted"),
    pytest.param(Open(attrs={"{urn:p}a": "1", "{urn:q}b": "2", "{urn:p}c": "3",
                             "{http://www.w3.org/XML/1998/namespace}lang": "en", "p:d": "4"},
                      extra=[quorbin.AnyElement(qname="e", attributes={"{urn:p}a": "5"})]), {},
                 # Each namespace is declared once on the tag that needs it; keys of other
                 # forms are written as they are.
                 b'<Open p:d="4" xml:lang="en" xmlns:ns0="urn:p" ns0:a="1" ns0:c="3"'
                 b' xmlns:ns1="urn:q" ns1:b="2"><e xmlns:ns0="urn:p" ns0:a="5"></e></Open>',
                 id="namespaced-free-attributes"),
    pytest.param(Open(extra=[
        quorbin.AnyElement(qname="{urn:q}e", text="t<", attributes={"b": "1", "a": "&"},
                           children=[quorbin.AnyElement(qname="c"), "chars"]),
        ELEMENT, "plain", 5]), {},
        # c has no namespace: it must not fall into the one that e declares.
        b'<Open><e xmlns="urn:q" a="&amp;" b="1">t&lt;<c xmlns=""></c></e><e a="2" z="1">hi</e>'
        b'</Open>',
        id="captured-elements"),
    pytest.param(Paragraph([Item(kind="#text", value="one & "), Item(kind="bold", value="two"),
                            Item(kind="n", value=5), Item(kind="inline", value=Inline(3))]), {},
                 b'<Paragraph xmlns:ns0="urn:x">one &amp; <b>two</b><n>5</n>'
                 b"<ns0:i><n>3</n></ns0:i></Paragraph>", id="mixed"),
    pytest.param(Renamed(), {}, b"<doc><v>1</v></doc>", id="meta-name-root"),
    pytest.param(Flagged(True), {}, b"<Flagged><on>true</on></Flagged>", id="bool-under-patterns"),
    pytest.param(Tokens([True, 3]), {}, b"<Tokens><v>true 3</v><f></f></Tokens>",
                 id="bool-in-union-tokens"),
    pytest.param(Tokens(f=[math.inf, 1.5], g=[-math.inf, math.nan]), {},
                 b"<Tokens><v></v><f>INF 1.5</f><g>-INF</g><g>NaN</g></Tokens>", id="xsd-float-forms"),
    pytest.param(Checked(t=[1, 2, 3], flags=[True, False]), {},
                 b'<Checked flags="true false"><v>a</v><t>1 2 3</t></Checked>', id="token-lists"),
]


@pytest.mark.parametrize(("obj", "kwargs", "expected"), BYTES)
def test_bytes(obj, kwargs, expected):
    assert serialize(obj, **kwargs) == expected


class Refusal(Exception):
    pass


class Unprintable:
    def __str__(self):
        raise Refusal


ERRORS = [
    (Scalars(b=1), {}, TypeError, None),
    (Scalars(i=2**63), {}, OverflowError, None),
    (Scalars(i=1.5), {}, TypeError, None),
    (Scalars(f="x"), {}, TypeError, None),
    (Text(b=Unprintable()), {}, Refusal, None),
    (Checked(v="b"), {}, ValueError, "Schema error: Fixed value constraint violated for v"),
    (Checked(t=["1 2"]), {}, ValueError, "List item cannot contain XML whitespace"),
    (Checked(t=[""]), {}, ValueError, "List item cannot contain XML whitespace"),
    (Checked(t=["x"]), {}, ValueError,
     "Scalar parse error for field 't': expected integer, got 'x'"),
    (Checked(t="1 2"), {}, TypeError, None),
    (Checked(flags=[1]), {}, TypeError, None),
    (Pen(Dog("d")), {"namespaces": False}, ValueError,
     "Serialization error: xsi:type requires namespaces to be enabled"),
    (Paragraph([Item(kind="zz", value=1)]), {}, ValueError, "Unknown mixed content kind: zz"),
    (Paragraph([Item(value=1)]), {}, AttributeError, None),
    (Paragraph([Item(kind=1, value=1)]), {}, TypeError, None),
    (Paragraph("text"), {}, TypeError, None),
    (Open(attrs={"a": 1}), {}, TypeError, None),
    (Open(extra=[quorbin.AnyElement(qname=5)]), {}, TypeError, None),
    (Scalars(), {"indent": -1}, OverflowError, None),
    (Scalars(), {"namespaces": 1}, TypeError, "namespaces"),
    (Scalars(), {"ns_map": [("a", "urn:a")]}, TypeError, "ns_map"),
    (Scalars(), {"target_type": Scalars()}, TypeError, "target_type"),
    # Arguments are converted left to right: the first bad one is named.
    (Scalars(), {"target_type": 1, "indent": -1}, TypeError, "target_type"),
]


@pytest.mark.parametrize(("obj", "kwargs", "error", "message"), ERRORS)
def test_errors(obj, kwargs, error, message):
    with pytest.raises(error) as info:
        serialize(obj, **kwargs)
    if message is not None and error is ValueError:
        assert str(info.value) == message
    elif message is not None:
        assert message in str(info.value)


class ByGetattr:
    __slots__ = ()

    def __getattr__(self, name):
        if name == "value":
            return "from-getattr"
        raise AttributeError(name)


class SlottedValue:
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value


class InstanceValue:
    def __init__(self):
        self.value = "from-dict"

    def __str__(self):
        return "from-str"


class NoValue:
    __slots__ = ()

    def __str__(self):
        return "from-str"


class RefusingValue:
    __slots__ = ()

    @property
    def value(self):
        raise Refusal


# The text of a scalar is str() of its attribute `value` when it has one, however it has it.
VALUE_SOURCES = [
    pytest.param(decimal.Decimal("1.50"), "1.50", id="decimal"),
    pytest.param(ByGetattr(), "from-getattr", id="getattr-hook"),
    pytest.param(SlottedValue("from-slot"), "from-slot", id="slot"),
    pytest.param(InstanceValue(), "from-dict", id="instance-dict"),
    pytest.param(NoValue(), "from-str", id="none"),
    pytest.param(Level.HIGH, "2", id="enum"),
    pytest.param(-(2**63), str(-(2**63)), id="int64-min"),
    pytest.param(2**70, str(2**70), id="int-beyond-64-bits"),
    pytest.param(True, "True", id="bool-is-not-an-int-here"),
]


@pytest.mark.parametrize(("value", "text"), VALUE_SOURCES)
def test_text_of_value_sources(value, text):
    assert serialize(Text(b=value)) == f'<Text h=""><b>{text}</b></Text>'.encode()
    repeated = serialize(Scalars(numbers=[value, value]))
    assert repeated.count(f"<numbers>{text}</numbers>".encode()) == 2


def test_value_attribute_errors_and_class_changes():
    with pytest.raises(Refusal):
        serialize(Text(b=RefusingValue()))
    assert serialize(Scalars(i=SlottedValue(7))).startswith(b"<Scalars><i>7</i>")

    class Growing:
        __slots__ = ()

        def __str__(self):
            return "plain"

    assert b"<b>plain</b>" in serialize(Text(b=Growing()))
    # A class that gains the attribute between two calls is read afresh by the second.
    Growing.value = "grown"
    assert b"<b>grown</b>" in serialize(Text(b=Growing()))


def test_defaults_and_equivalent_arguments():
    obj = Pen(Dog("d"), [Animal("a")])
    plain = serialize(obj)
    assert serialize(obj, type(obj)) == plain
    assert serialize(obj, None, None, None, None) == plain
    assert serialize(obj, namespaces=True) == plain
    assert serialize(obj=obj, ns_map={}) == plain
    # A None key is the default namespace; values that are not str count as "".
    assert serialize(NsOuter(), ns_map={None: "urn:z", 1: 2}).startswith(
        b'<ns0:NsOuter xmlns="urn:z" xmlns:ns0="http://a.example/"')
    with pytest.raises(TypeError):
        serialize()


def test_catch_all_attributes_survive_a_round_trip():
    doc = b'<Open b="2" a="1"><x k="v">t</x></Open>'
    obj = quorbin.deserialize(doc, Open)
    assert obj.attrs == {"a": "1", "b": "2"}
    assert serialize(obj) == b'<Open a="1" b="2"><x k="v">t</x></Open>'
    doc = b'<Open xmlns:p="urn:p" p:a="1"><x xmlns:q="urn:q" q:k="v"/></Open>'
    obj = quorbin.deserialize(doc, Open)
    assert quorbin.deserialize(serialize(obj), Open) == obj


def test_list_changed_while_converted():
    class Shrinking:
        def __str__(self):
            items.clear()
            return "s"

    items = [Shrinking(), "a", "b"]
    assert serialize(Scalars(numbers=items)).endswith(b"<numbers>s</numbers></Scalars>")


def chain(depth, link):
    root = node = Node("0")
    for i in range(1, depth):
        child = Node(str(i))
        link(node, child)
        node = child
    return root


@pytest.mark.parametrize("link", [lambda n, c: n.children.append(c),
                                  lambda n, c: setattr(n, "next", c)])
def test_recursive_class_round_trip_at_depth_200(link):
    tree = chain(200, link)
    assert quorbin.deserialize(serialize(tree), Node) == tree


def self_containing():
    looped_list = Node("a")
    looped_list.children.append(looped_list)
    looped_field = Node("b", next=Node("c"))
    looped_field.next.next = looped_field
    element = quorbin.AnyElement(qname="x")
    element.children.append(element)
    return [looped_list, looped_field, Open(extra=[element])]


@pytest.mark.parametrize("obj", self_containing())
def test_self_containing_object_raises_recursion_error(obj):
    with pytest.raises(RecursionError):
        serialize(obj)


# ---- round trips of generated instances ------------------------------------------------------


class Mood(enum.Enum):
    CALM = "calm"
    MARKED = "a<b & c"


@dataclass
class Leaf:
    text: str = ""
    count: int = 0


@dataclass
class Record:
    name: str = attribute()
    title: str = ""
    amount: int = 0
    ratio: float = 0.0
    flag: bool = False
    mood: Mood = Mood.CALM
    note: Optional[str] = None
    leaf: Optional[Leaf] = None
    numbers: list[int] = field(default_factory=list)
    words: list[str] = field(default_factory=list)
    leaves: list[Leaf] = field(default_factory=list)


# XML 1.0 characters only: no C0 controls other than tab, line feed and carriage return, no
# surrogates, no U+FFFE/U+FFFF. Markup characters are drawn often.
xml_text = st.text(st.one_of(
    st.sampled_from("<>&\"'\t\n\r ]"),
    st.characters(min_codepoint=0x20, exclude_categories=["Cs"],
                  exclude_characters="\ufffe\uffff"),
), max_size=12)
int64 = st.one_of(st.sampled_from([-(2**63), 2**63 - 1, 0, -1]),
                  st.integers(-(2**63), 2**63 - 1))
floats = st.one_of(st.sampled_from([-0.0, 5e-324, 1.7976931348623157e308, -1e300, math.inf]),
                   st.floats(allow_nan=False))
leaves = st.builds(Leaf, text=xml_text, count=int64)
records = st.builds(
    Record, name=xml_text, title=xml_text, amount=int64, ratio=floats, flag=st.booleans(),
    mood=st.sampled_from(Mood), note=st.none() | xml_text, leaf=st.none() | leaves,
    numbers=st.lists(int64, max_size=4), words=st.lists(xml_text, max_size=4),
    leaves=st.lists(leaves, max_size=3))


@settings(max_examples=150, deadline=None)
@given(records, st.sampled_from([None, 0, 3]))
def test_round_trip(record, indent):
    back = quorbin.deserialize(serialize(record, indent=indent), Record)
    assert back == record
    assert math.copysign(1.0, back.ratio) == math.copysign(1.0, record.ratio)


@dataclass
class Repeats:
    flags: list[bool] = field(default_factory=list, metadata={"name": "flag"})
    words: list[Optional[str]] = field(default_factory=list, metadata={"name": "word"})
    inlines: list[Optional[Inline]] = field(default_factory=list, metadata={"name": "inline"})


def test_repeated_bools_round_trip_and_none_items_are_nil():
    original = Repeats(flags=[True, False], words=["a", None, "b"])
    data = quorbin.serialize(original)
    assert data == b"<Repeats><flag>true</flag><flag>false</flag><word>a</word><word>b</word></Repeats>"
    assert quorbin.deserialize(data, Repeats) == Repeats(flags=[True, False], words=["a", "b"])
    with pytest.raises(ValueError, match="^Serialization error: Expected Object or Record value for model$"):
        quorbin.serialize(Repeats(inlines=[None]))


@dataclass
class Nillable:
    class Meta:
        namespace = "urn:n"

    note: Optional[str] = field(default=None, metadata={"nillable": True, "namespace": ""})
    words: list[Optional[str]] = field(default_factory=list,
                                       metadata={"name": "word", "nillable": True})


def test_nillable_none_is_written_nil_and_an_empty_namespace_is_none():
    original = Nillable(words=["a", None])
    data = quorbin.serialize(original)
    assert data == (b'<ns0:Nillable xmlns:ns0="urn:n" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                    b'<note xsi:nil="true"/><ns0:word>a</ns0:word><ns0:word xsi:nil="true"/></ns0:Nillable>')
    assert quorbin.deserialize(data, Nillable) == original


def test_mixed_content_read_as_dicts_is_written_back():
    document = b'<Paragraph xmlns:ns0="urn:x">one <b>two</b><n>3</n> four</Paragraph>'
    paragraph = quorbin.deserialize(document, Paragraph)
    assert all(isinstance(item, dict) for item in paragraph.content)
    assert quorbin.serialize(paragraph) == document
