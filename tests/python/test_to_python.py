"""Python objects built from documents: classes, AnyElement, dicts, lists and typed scalars."""

from __future__ import annotations

import abc
import dataclasses
import datetime
import decimal
import enum
import re
import sys
from dataclasses import dataclass, field
from typing import Optional

import pytest

import quorbin
from pytrevil.models import datatype

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'


def load(xml: str, cls):
    return quorbin.deserialize(xml.encode(), cls)


def attribute(**extra):
    return field(metadata={"type": "Attribute", **extra})


# ---- construction of instances -------------------------------------------------------------


class RecordingMeta(type):
    """Records the keyword names of every instantiation."""

    calls: list = []

    def __call__(cls, *args, **kwargs):
        RecordingMeta.calls.append((args, sorted(kwargs)))
        return super().__call__(*args, **kwargs)


@dataclass
class Sized(metaclass=RecordingMeta):
    width: int
    height: int = 7
    label: str = field(default="none", kw_only=True)


@pytest.mark.parametrize(
    ("body", "expected", "keywords"),
    [
        ("<width>1</width><height>2</height><label>x</label>", (1, 2, "x"),
         ["height", "label", "width"]),
        # A missing optional field is not passed at all: the class default applies.
        ("<width>1</width><label>x</label>", (1, 7, "x"), ["label", "width"]),
        ("<width>1</width>", (1, 7, "none"), ["width"]),
    ],
)
def test_keywords_passed_by_presence(body, expected, keywords):
    RecordingMeta.calls.clear()
    obj = load(f"<Sized>{body}</Sized>", Sized)
    assert type(obj) is Sized
    assert (obj.width, obj.height, obj.label) == expected
    assert RecordingMeta.calls == [((), keywords)]


@dataclass
class Sizes:
    items: list[Sized] = field(default_factory=list, metadata={"name": "Sized"})


# Field presence changing from one record to the next, and repeating: each instance gets the
# keywords of its own fields. Classes past 64 fields take another road to the same result.
OPTIONAL_WIDE = dataclasses.make_dataclass(
    "OptionalWide", [(f"f{i}", int, field(default=-1)) for i in range(70)])


@dataclass
class OptionalWides:
    items: list[OPTIONAL_WIDE] = field(default_factory=list, metadata={"name": "OptionalWide"})


def test_presence_changing_between_records():
    bodies = ["<width>1</width>", "<width>2</width><label>x</label>", "<width>3</width>",
              "<width>4</width>", "<width>5</width><height>2</height><label>y</label>",
              "<width>6</width><label>z</label>"]
    sizes = load("<Sizes>" + "".join(f"<Sized>{b}</Sized>" for b in bodies) + "</Sizes>", Sizes)
    assert [(s.width, s.height, s.label) for s in sizes.items] == [
        (1, 7, "none"), (2, 7, "x"), (3, 7, "none"), (4, 7, "none"), (5, 2, "y"), (6, 7, "z")]

    present = [{0, 65}, {1, 69}, {0, 65}, set(range(0, 70, 2))]
    body = "".join(
        "<OptionalWide>" + "".join(f"<f{i}>{i}</f{i}>" for i in sorted(p)) + "</OptionalWide>"
        for p in present)
    wides = load(f"<OptionalWides>{body}</OptionalWides>", OptionalWides)
    assert [[getattr(w, f"f{i}") for i in range(70)] for w in wides.items] == [
        [i if i in p else -1 for i in range(70)] for p in present]


WIDE = dataclasses.make_dataclass("Wide", [(f"f{i}", int) for i in range(20)])


def test_more_fields_than_the_inline_buffer():
    body = "".join(f"<f{i}>{i * 3}</f{i}>" for i in range(20))
    obj = load(f"<Wide>{body}</Wide>", WIDE)
    assert [getattr(obj, f"f{i}") for i in range(20)] == [i * 3 for i in range(20)]


# Construction must behave exactly as calling the class does, whatever the class changes.
@dataclass
class Pair:
    a: int
    b: int = 0


@dataclass
class WrongInit:
    a: int
    b: int = 0

    def __init__(self, a, b=0):
        self.a, self.b = a, b
        return 1


@dataclass
class OwnNew:
    a: int
    b: int = 0
    made = []

    def __new__(cls, *args, **kwargs):
        OwnNew.made.append(kwargs)
        return super().__new__(cls)


@dataclass
class Abstractish(abc.ABC):
    a: int
    b: int = 0

    @abc.abstractmethod
    def area(self): ...


@dataclass(slots=True, frozen=True)
class Slotted:
    a: int
    b: int = 5


@pytest.mark.parametrize("cls", [Pair, WrongInit, OwnNew, Abstractish, Slotted])
@pytest.mark.parametrize("body", ["<a>1</a><b>2</b>", "<a>1</a>"])
def test_construction_matches_calling_the_class(cls, body):
    keywords = {"a": 1, "b": 2} if "<b>" in body else {"a": 1}
    try:
        expected = cls(**keywords)
    except TypeError as error:
        with pytest.raises(TypeError, match=re.escape(str(error))):
            load(f"<{cls.__name__}>{body}</{cls.__name__}>", cls)
        return
    assert load(f"<{cls.__name__}>{body}</{cls.__name__}>", cls) == expected
    if cls is OwnNew:  # the class's own __new__ saw the keywords, as in a call
        assert OwnNew.made[-1] == keywords


def test_init_replaced_after_binding_is_the_one_called(monkeypatch):
    assert load("<Pair><a>1</a><b>2</b></Pair>", Pair) == Pair(1, 2)
    original = Pair.__init__

    def doubled(self, a, b=0):
        original(self, a * 2, b)

    monkeypatch.setattr(Pair, "__init__", doubled)
    assert load("<Pair><a>1</a><b>2</b></Pair>", Pair) == Pair(1, 2)  # 2, 2 both ways
    assert load("<Pair><a>1</a><b>2</b></Pair>", Pair).a == 2


class PairChild(Pair):
    """Inherits __init__: its own namespace has none."""


def test_inherited_init_is_found_through_the_bases(monkeypatch):
    loaded = load("<PairChild><a>1</a><b>2</b></PairChild>", PairChild)
    assert type(loaded) is PairChild and (loaded.a, loaded.b) == (1, 2)
    original = Pair.__init__

    def tripled(self, a, b=0):
        original(self, a * 3, b)

    monkeypatch.setattr(Pair, "__init__", tripled)
    assert load("<PairChild><a>1</a><b>2</b></PairChild>", PairChild).a == 3
    # A staticmethod in the class's own namespace: construction goes as calling the class does.
    monkeypatch.setattr(PairChild, "__init__", staticmethod(lambda *args, **kwargs: None))
    loaded = load("<PairChild><a>1</a><b>2</b></PairChild>", PairChild)
    assert type(loaded) is PairChild and vars(loaded) == vars(PairChild(a=1, b=2)) == {}


@dataclass
class Ticket:
    code: str
    seen: int = field(default=0, init=False)
    history: list = field(default_factory=list, init=False)

    def __post_init__(self):
        # Runs inside the constructor: the init=False values must come afterwards.
        self.history.append(("post_init", self.seen))


def test_init_false_fields_assigned_after_construction():
    obj = load("<Ticket><code>A</code><seen>5</seen></Ticket>", Ticket)
    assert (obj.code, obj.seen, obj.history) == ("A", 5, [("post_init", 0)])
    obj = load("<Ticket><code>B</code></Ticket>", Ticket)
    assert (obj.code, obj.seen) == ("B", 0)


@dataclass
class Part:
    name: str
    qty: int = attribute()


@dataclass
class Assembly:
    parts: list[Part] = field(default_factory=list)
    main: Optional[Part] = None


def test_nested_and_repeated_classes():
    obj = load(
        '<Assembly><parts qty="1"><name>a</name></parts><parts qty="2"><name>b</name></parts>'
        '<main qty="3"><name>m</name></main></Assembly>',
        Assembly,
    )
    assert obj == Assembly([Part("a", 1), Part("b", 2)], Part("m", 3))


class Refused(Exception):
    pass


REFUSAL = Refused("no")


@dataclass
class Strict:
    a: int
    b: int = 0

    def __post_init__(self):
        raise REFUSAL


@dataclass
class HoldsStrict:
    inner: Strict


@pytest.mark.parametrize(
    ("xml", "cls"),
    [
        ("<Strict><a>1</a><b>2</b></Strict>", Strict),  # every field given
        ("<Strict><a>1</a></Strict>", Strict),  # one missing
        ("<HoldsStrict><inner><a>1</a></inner></HoldsStrict>", HoldsStrict),
    ],
)
def test_constructor_exception_passes_through(xml, cls):
    with pytest.raises(Refused) as caught:
        load(xml, cls)
    assert caught.value is REFUSAL


@dataclass
class Typed:
    n: int


def test_constructor_type_error_reaches_caller():
    class Picky(Typed):
        def __init__(self, **kwargs):
            raise TypeError("picky refuses " + ",".join(sorted(kwargs)))

    with pytest.raises(TypeError, match="^picky refuses n$"):
        load("<Picky><n>1</n></Picky>", Picky)


# ---- xsi:type substitution -------------------------------------------------------------------


@dataclass
class Animal:
    name: str


@dataclass
class Dog(Animal):
    bark: str = "woof"


@dataclass
class Pen:
    animals: list[Animal] = field(default_factory=list)


def test_substituted_record_becomes_derived_class():
    obj = load(f'<Animal {XSI} xsi:type="Dog"><name>rex</name><bark>loud</bark></Animal>', Animal)
    assert type(obj) is Dog and obj == Dog("rex", "loud")

    pen = load(
        f'<Pen {XSI}><animals><name>a</name></animals>'
        '<animals xsi:type="Dog"><name>d</name></animals></Pen>',
        Pen,
    )
    assert pen.animals == [Animal("a"), Dog("d", "woof")]
    assert [type(a) for a in pen.animals] == [Animal, Dog]


# ---- captured wildcard elements --------------------------------------------------------------


@dataclass
class Open:
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


OPEN_XML = '<Open><e a="1" b="two">hi<c/></e><f/></Open>'


def test_captured_elements_become_any_element():
    AnyElement = quorbin.AnyElement
    assert load(OPEN_XML, Open).extra == [
        AnyElement(qname="e", text="hi", attributes={"a": "1", "b": "two"},
                   children=[AnyElement(qname="c")]),
        AnyElement(qname="f"),
    ]


def test_any_element_keywords(monkeypatch):
    calls = []

    def recording(**kwargs):
        calls.append(kwargs)
        return kwargs["qname"]

    monkeypatch.setattr(quorbin, "AnyElement", recording)
    assert load(OPEN_XML, Open).extra == ["e", "f"]
    # Empty text is not passed; children are converted first.
    assert calls == [
        {"qname": "c", "attributes": {}, "children": []},
        {"qname": "e", "text": "hi", "attributes": {"a": "1", "b": "two"}, "children": ["c"]},
        {"qname": "f", "attributes": {}, "children": []},
    ]


def test_any_element_unavailable_gives_dict(monkeypatch):
    monkeypatch.delattr(quorbin, "AnyElement")
    # The children List has no declared type inside a plain dict: it becomes an empty list.
    assert load(OPEN_XML, Open).extra == [
        {"qname": "e", "text": "hi", "attributes": {"a": "1", "b": "two"}, "children": []},
        {"qname": "f", "text": "", "attributes": {}, "children": []},
    ]


def test_any_element_exception_passes_through(monkeypatch):
    def refusing(**kwargs):
        raise REFUSAL

    monkeypatch.setattr(quorbin, "AnyElement", refusing)
    with pytest.raises(Refused):
        load(OPEN_XML, Open)


@dataclass
class Shape:
    qname: str = ""
    text: str = ""


@dataclass
class ShapedOpen:
    extra: list[Shape] = field(default_factory=list, metadata={"type": "Wildcard"})


def test_captured_element_under_complex_type_builds_the_class():
    assert load("<ShapedOpen><e>hi</e></ShapedOpen>", ShapedOpen).extra == [Shape("e", "hi")]


# ---- scalars ---------------------------------------------------------------------------------


class Color(enum.Enum):
    RED = "r"
    GREEN = "g"


class Level(enum.Enum):
    LOW = 1
    HIGH = 2


class XmlDuration:  # any class of that name is tried first
    def __init__(self, text):
        self.text = text


@dataclass
class Scalars:
    color: Optional[Color] = None
    loose: Color | str | None = None
    level: Level | int | None = None
    big: Optional[int] = field(default=None, metadata={"integer": "Integer"})
    amount: Optional[decimal.Decimal] = None
    stamp: Optional[datetime.datetime] = None
    day: Optional[datatype.XmlDate] = None
    moment: Optional[datatype.XmlDateTime] = None
    clock: Optional[datatype.XmlTime] = None
    span: Optional[datatype.XmlDuration] = None
    own_span: Optional[XmlDuration] = None
    colors: list[Color] = field(default_factory=list, metadata={"tokens": True})
    flag: Optional[bool] = None
    ratio: Optional[float] = None


def scalar(tag: str, text: str):
    return getattr(load(f"<Scalars><{tag}>{text}</{tag}></Scalars>", Scalars), tag)


@pytest.mark.parametrize(
    ("tag", "text", "expected"),
    [
        ("color", "g", Color.GREEN),  # by value
        ("color", "RED", Color.RED),  # by name
        ("loose", "r", Color.RED),
        ("loose", "purple", "purple"),  # neither: the plain str
        ("level", "2", Level.HIGH),  # by integer value
        ("level", "LOW", Level.LOW),
        ("level", "9", 9),  # an Int that no member has stays an int
        ("big", "1" * 40, int("1" * 40)),
        ("big", "-" + "9" * 40, -int("9" * 40)),
        ("amount", "1.10", decimal.Decimal("1.10")),
        ("stamp", "2024-01-02T03:04:05", "2024-01-02T03:04:05"),  # not a special name
        ("moment", "not a time", "not a time"),  # every attempt fails: the plain str
        ("colors", "g r g", [Color.GREEN, Color.RED, Color.GREEN]),
        ("flag", "1", True),
        ("ratio", "2.5", 2.5),
    ],
)
def test_scalar_by_annotation(tag, text, expected):
    result = scalar(tag, text)
    assert type(result) is type(expected) and result == expected


@pytest.mark.parametrize(
    ("tag", "text", "cls"),
    [
        ("day", "2024-02-29", datatype.XmlDate),
        ("moment", "2024-02-29T10:00:00Z", datatype.XmlDateTime),
        ("clock", "10:00:00", datatype.XmlTime),
        ("span", "P1DT2H", datatype.XmlDuration),
    ],
)
def test_temporal_classes(tag, text, cls):
    result = scalar(tag, text)
    assert type(result) is cls and str(result) == text


@pytest.mark.parametrize(
    "text",
    ["1.10", "-0.00", "-0", "-.0", "+5", "5.", ".5", "0001.2300", "-123.456",
     "9" * 18, "-" + "9" * 18, "9" * 19, "0." + "0" * 17 + "1", "1." + "0" * 18,
     "1" * 60 + "." + "9" * 30, " 7.5 ", "1_000", "1E+3", "-Infinity", "NaN", "abc"],
)
def test_decimal_as_the_constructor_reads_it(text):
    # A caller's context that rounds and does not trap: the constructor reads every text exactly
    # and only its refusals follow the context.
    with decimal.localcontext() as context:
        context.prec = 3
        context.traps[decimal.InvalidOperation] = False
        assert repr(scalar("amount", text)) == repr(decimal.Decimal(text))


def test_decimal_refusal_is_raised():
    with pytest.raises(decimal.InvalidOperation):
        scalar("amount", "abc")


def test_class_with_special_name_is_tried_first():
    result = scalar("own_span", "PT5M")
    assert type(result) is XmlDuration and result.text == "PT5M"


@dataclass
class Nils:
    one: Optional[int] = None
    many: list[Optional[int]] = field(default_factory=list)
    child: Optional[Part] = None


def test_nil_becomes_none_everywhere():
    obj = load(
        f'<Nils {XSI}><one xsi:nil="true"/><many>1</many><many xsi:nil="true"/>'
        '<child xsi:nil="true"/></Nils>',
        Nils,
    )
    assert (obj.one, obj.many, obj.child) == (None, [1, None], None)


DEEP_XML = "<Open>" + "<e>" * 200 + "</e>" * 200 + "</Open>"


def test_deeply_captured_elements():
    element = load(DEEP_XML, Open).extra[0]
    depth = 1
    while element.children:
        (element,) = element.children
        depth += 1
    assert depth == 200


@pytest.mark.skipif(sys.version_info >= (3, 12), reason="the guard follows the C stack limit")
def test_recursion_limit_guards_conversion():
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(120)
    try:
        with pytest.raises(RecursionError):
            load(DEEP_XML, Open)
    finally:
        sys.setrecursionlimit(limit)



class Shade(enum.Enum):
    RED = "red"
    BLUE = "blue"


@dataclass
class Palette:
    colors: list[Shade] = field(default_factory=list, metadata={"name": "c"})
    prices: Optional[list[decimal.Decimal]] = field(default=None, metadata={"name": "p"})


def test_repeated_scalar_items_are_hinted_by_the_list_item_type():
    palette = quorbin.deserialize(
        b"<Palette><c>red</c><c>BLUE</c><p>1.50</p></Palette>", Palette
    )
    assert palette.colors == [Shade.RED, Shade.BLUE]
    assert palette.prices == [decimal.Decimal("1.50")]


class Prefixed(enum.Enum):
    A = "a"
    AB = "ab"
    ACCENTED = "é"


@dataclass
class Tags:
    tags: list[Prefixed] = field(default_factory=list, metadata={"name": "t"})


def test_enum_members_are_found_by_their_whole_value():
    tags = quorbin.deserialize("<Tags><t>ab</t><t>a</t><t>é</t><t>AB</t></Tags>".encode(), Tags)
    assert tags.tags == [Prefixed.AB, Prefixed.A, Prefixed.ACCENTED, Prefixed.AB]
