"""Schemas derived from Python classes: annotations, field metadata, Meta settings, model
classes, derived types and recursive classes, seen through deserialize."""

import dataclasses
import decimal
import enum
import functools
import threading
from dataclasses import dataclass, field
from typing import Annotated, List, Optional, Union

import pytest

import quorbin

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'


def load(xml: str, cls):
    return quorbin.deserialize(xml.encode(), cls)


def one_field(annotation, cls_name="Holder", meta=None, **metadata):
    """A fresh dataclass with the single field `v` (each call binds anew)."""
    namespace = {"Meta": meta} if meta is not None else {}
    return dataclasses.make_dataclass(
        cls_name, [("v", annotation, field(default=None, metadata=metadata))], namespace=namespace
    )


def meta(**settings):
    return type("Meta", (), settings)


class Alias:
    """Stands for a type alias: only `__value__` is read."""

    __value__ = int


class SelfAlias:
    pass


SelfAlias.__value__ = SelfAlias


class Color(enum.Enum):
    RED = 1
    BLUE = 2


@dataclass
class Point:
    x: int = 0


# ---- annotations ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("annotation", "body", "expected"),
    [
        (int, "<v>5</v>", 5),
        (float, "<v>2.5</v>", 2.5),
        (bool, "<v>true</v>", True),
        (str, "<v> a </v>", " a "),
        (decimal.Decimal, "<v>1.10</v>", decimal.Decimal("1.10")),
        (Optional[int], "<v>5</v>", 5),
        (int | None, "<v>5</v>", 5),
        (Union[None, int], "<v>5</v>", 5),
        (Union[int, str], "<v>abc</v>", "abc"),
        (Union[int, str], "<v>7</v>", 7),
        (Union[int, Point], "<v><x>3</x></v>", Point(3)),
        (Alias, "<v>5</v>", 5),
        (list[int], "<v>1</v><v>2</v>", [1, 2]),
        (List[Optional[int]], "<v>1</v>", [1]),
        (List, "<v>a</v><v>b</v>", ["a", "b"]),
        (Optional[list[Point]], "<v><x>1</x></v><v/>", [Point(1), Point(0)]),
        (Annotated[str, "other", ("quorbin_patterns", ["[a-z]+"])], "<v>abc</v>", "abc"),
        # A string's pattern sees its outer spaces; other types' patterns see the collapsed text.
        (Annotated[str, ("quorbin_patterns", [" [a-z]+"])], "<v> abc</v>", " abc"),
        (Annotated[int, ("quorbin_patterns", ["1.*"])], "<v> 15 </v>", 15),
        (Color, "<v>1</v>", Color.RED),
        (Color, "<v>BLUE</v>", Color.BLUE),
        (Optional[Color], "<v>RED</v>", Color.RED),
        (bytes, "<v>raw</v>", "raw"),
    ],
)
def test_annotations(annotation, body, expected):
    assert load(f"<Holder>{body}</Holder>", one_field(annotation)).v == expected


@pytest.mark.parametrize(
    ("annotation", "text", "message"),
    [
        (int, "x", "expected integer"),
        (Union[int, bool], "x", None),
        (Color, "3", None),
        (Color, "red", None),
        (Annotated[str, ("quorbin_patterns", ["[a-z]+"])], "ABC", None),
        (Annotated[str, ("quorbin_patterns", ["[a-z]+"])], " abc ", "expected pattern"),
        (Annotated[int, ("quorbin_patterns", ["1.*"])], "25", None),
    ],
)
def test_annotations_validate(annotation, text, message):
    with pytest.raises(ValueError, match=message):
        load(f"<Holder><v>{text}</v></Holder>", one_field(annotation))


@pytest.mark.parametrize("texts", ["[a-z]+", ["ok", 3], 5])
def test_pattern_marker_needs_a_sequence_of_str(texts):
    with pytest.raises(TypeError):
        load("<Holder/>", one_field(Annotated[str, ("quorbin_patterns", texts)]))


def test_class_without_fields():
    class Plain:
        pass

    assert isinstance(load("<anything><x>1</x></anything>", Plain), Plain)


@pytest.mark.parametrize(
    "annotation",
    [
        functools.reduce(lambda inner, _: list[inner], range(20000), int),
        SelfAlias,
    ],
    ids=["deep-list", "self-alias"],
)
def test_pathological_annotations_raise_recursion_error(annotation):
    # A model class: making a dataclass would already format the annotation.
    with pytest.raises(RecursionError):
        load("<M/>", model({"v": Info(annotation)}))


def nested_chain(count, prefix="Deep"):
    """Classes Deep0 .. Deep{count-1}, each with an optional field `inner` of the next one."""
    chain = [dataclasses.make_dataclass(f"{prefix}{count - 1}", [("v", int, field(default=0))])]
    for i in range(count - 2, -1, -1):
        inner = ("inner", Optional[chain[-1]], field(default=None))
        chain.append(
            dataclasses.make_dataclass(f"{prefix}{i}", [inner, ("v", int, field(default=0))])
        )
    return chain[::-1]


def nested_document(levels, root="Deep0"):
    """`levels` nested elements (the root and `inner` ones) around a leaf `v`."""
    inner = "<inner>" * (levels - 1) + "<v>7</v>" + "</inner>" * (levels - 1)
    return f"<{root}>{inner}</{root}>".encode()


def test_deep_chain_of_classes_binds_and_round_trips():
    chain = nested_chain(1000)
    # The leaf `v` is the deepest element the reader allows.
    text = nested_document(255)
    obj = quorbin.deserialize(text, chain[0])
    assert next(iter(quorbin.iterparse(text, chain[0]))) == obj
    leaf, levels = obj, 1
    while leaf.inner is not None:
        leaf, levels = leaf.inner, levels + 1
    assert (levels, leaf.v, type(leaf)) == (255, 7, chain[254])
    assert quorbin.deserialize(quorbin.serialize(obj), chain[0]) == obj
    assert quorbin.deserialize_json(quorbin.serialize_json(obj), chain[0]) == obj
    with pytest.raises(ValueError, match="depth"):
        quorbin.deserialize(nested_document(256), chain[0])


# Runs in a child process so that a stack overflow fails the test instead of ending the run.
SMALL_STACK_SCRIPT = """
import dataclasses, sys, threading
from typing import Optional
sys.path[:0] = sys.argv[1:2]
import quorbin
from test_class_binding import nested_chain, nested_document

def attempt(what, call):
    try:
        call()
        print(what, "ok")
    except RecursionError as e:
        print(what, "RecursionError", e)

# A recursive class binds at once: the document's depth alone is at stake.
@dataclasses.dataclass
class Node:
    inner: Optional["Node"] = None
    v: int = 0

def run(prefix):
    attempt("bind", lambda: quorbin.deserialize(b"<S0/>", nested_chain(400, prefix)[0]))
    text = nested_document(255, "Node")
    attempt("read", lambda: quorbin.deserialize(text, Node))
    attempt("iterparse", lambda: list(quorbin.iterparse(text, Node)))
    deep = Node()
    for _ in range(254):
        deep = Node(inner=deep)
    attempt("write", lambda: quorbin.serialize(deep))

for size in (1 << 20, 256 << 10):
    threading.stack_size(size)
    thread = threading.Thread(target=run, args=(f"S{size}_",))
    thread.start()
    thread.join()
"""


def test_binding_and_reading_on_small_thread_stacks_never_crash():
    import pathlib
    import subprocess
    import sys

    here = str(pathlib.Path(__file__).parent)
    done = subprocess.run([sys.executable, "-c", SMALL_STACK_SCRIPT, here],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    lines = done.stdout.splitlines()
    # A 255-deep document fits in 1 MiB; 400 nested classes need not.
    assert len(lines) == 8 and lines[1:4] == ["read ok", "iterparse ok", "write ok"], done.stdout
    for line in lines[:1] + lines[4:]:
        assert line.endswith(" ok") or " RecursionError " in line, line


# ---- field metadata ------------------------------------------------------------------------

FACETS = '{"patterns": [], "enumerations": [], "min_inclusive": "0", "max_inclusive": "9"}'


@pytest.mark.parametrize(
    ("annotation", "metadata", "xml", "expected"),
    [
        (int, {"type": "Attribute"}, '<H v="4"/>', 4),
        (str, {"type": "Text"}, "<H>hello</H>", "hello"),
        (str, {"type": "Wildcard", "mixed": True}, "<H>hello</H>", "hello"),
        (dict, {"type": "Attributes"}, '<H a="1" b="x"/>', {"a": "1", "b": "x"}),
        # A prefixed name keeps its namespace, not the prefix
        (dict, {"type": "Attributes"}, '<H xmlns:p="urn:p" p:a="1" xml:lang="en"/>',
         {"{urn:p}a": "1", "{http://www.w3.org/XML/1998/namespace}lang": "en"}),
        (int, {"name": "count"}, "<H><count>3</count></H>", 3),
        (int, {"name": "p:count"}, "<H><count>3</count></H>", 3),
        (int, {"name": "count", "type": "Attribute"}, '<H count="3"/>', 3),
        (int, {"type": "Elements"}, "<H><v>3</v></H>", 3),  # unknown kind: an element
        (int, {"type": 5, "name": 7}, "<H><v>3</v></H>", 3),  # wrong types count as absent
        (int, {"integer": "Integer"}, "<H><v>123456789012345678901234</v></H>",
         123456789012345678901234),
        (int, {"integer": "NegativeInteger"}, "<H><v>-2</v></H>", -2),
        (list[int], {"integer": "PositiveInteger"}, "<H><v>1</v><v>2</v></H>", [1, 2]),
        (list[int], {"tokens": True}, "<H><v> 1 2  3 </v></H>", [1, 2, 3]),
        (list[int], {"tokens": True, "type": "Attribute"}, '<H v="1 2"/>', [1, 2]),
        (list[list[int]], {"tokens": True, "collection": True},
         "<H><v>1 2</v><v>3</v></H>", [[1, 2], [3]]),
        (list[int], {"tokens": True, "item_facets": FACETS}, "<H><v>0 9</v></H>", [0, 9]),
        (list[list[int]], {"tokens": True, "collection": True, "item_facets": FACETS},
         "<H><v>1</v><v>9 2</v></H>", [[1], [9, 2]]),
        (list[int], {"tokens": True, "integer": "NonNegativeInteger"},
         "<H><v>0 5</v></H>", [0, 5]),
        (int, {"item_facets": "not json"}, "<H><v>3</v></H>", 3),  # only read with tokens
        (int, {"tokens": True}, "<H><v>3</v></H>", 3),  # not a list: unchanged
        (str, {"fixed": "abc"}, "<H><v>abc</v></H>", "abc"),
        (str, {"fixed": "abc"}, "<H><v/></H>", "abc"),
        (int, {"default": "42"}, "<H><v/></H>", 42),
    ],
)
def test_metadata(annotation, metadata, xml, expected):
    assert load(xml, one_field(annotation, cls_name="H", **metadata)).v == expected


@pytest.mark.parametrize(
    ("annotation", "metadata", "xml"),
    [
        (int, {"integer": "NegativeInteger"}, "<H><v>0</v></H>"),
        (int, {"integer": "PositiveInteger"}, "<H><v>0</v></H>"),
        (int, {"integer": "NonPositiveInteger"}, "<H><v>1</v></H>"),
        (list[int], {"tokens": True, "integer": "NonNegativeInteger"}, "<H><v>1 -1</v></H>"),
        (list[int], {"tokens": True, "item_facets": FACETS}, "<H><v>1 10</v></H>"),
        (list[list[int]], {"tokens": True, "collection": True, "item_facets": FACETS},
         "<H><v>1</v><v>-1</v></H>"),
        (str, {"fixed": "abc"}, "<H><v>abd</v></H>"),
    ],
)
def test_metadata_validates(annotation, metadata, xml):
    with pytest.raises(ValueError):
        load(xml, one_field(annotation, cls_name="H", **metadata))


def test_wildcard_captures_unknown_elements():
    cls = one_field(object, cls_name="H", type="Wildcard")
    captured = load("<H><x a='1'>t</x></H>", cls).v
    assert (captured.qname, captured.text, captured.attributes) == ("x", "t", {"a": "1"})


@pytest.mark.parametrize(
    ("metadata", "message"),
    [
        ({"integer": "Natural"}, "^unknown integer kind$"),
        ({"tokens": True, "item_facets": '{"patterns": []'}, r"line 1.*column"),
        ({"tokens": True, "item_facets": '{"patterns": []}'}, "enumerations"),
    ],
)
def test_metadata_errors(metadata, message):
    with pytest.raises(ValueError, match=message):
        load("<H/>", one_field(list[int], cls_name="H", **metadata))


# ---- Meta ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("settings", "accepted", "refused"),
    [
        ({}, ["<Holder/>", "<other/>"], []),
        ({"strict_root": True}, ["<Holder/>"], ["<other/>"]),
        ({"strict_root": 1}, ["<other/>"], []),  # not a bool: off
        ({"strict_root": True, "name": "order"}, ["<order/>"], ["<Holder/>"]),
        ({"strict_root": True, "name": ""}, ["<Holder/>"], ["<order/>"]),
        ({"strict_root": True, "namespace": "urn:o"},
         ['<Holder xmlns="urn:o"/>', '<p:Holder xmlns:p="urn:o"/>'], ["<Holder/>"]),
        ({"strict_root": True, "namespace": ""}, ["<Holder/>"], ['<Holder xmlns="urn:o"/>']),
        ({"content_pattern": "^(?:a;){2}$"}, ["<H><a/><a/></H>"], ["<H><a/></H>", "<H/>"]),
        # No anchors are added: any token string containing a match is accepted.
        ({"content_pattern": "a;"}, ["<H><a/></H>", "<H><b/><a/><b/></H>"], ["<H/>", "<H><b/></H>"]),
    ],
)
def test_meta_settings(settings, accepted, refused):
    cls = one_field(int, meta=meta(**settings))
    for xml in accepted:
        load(xml, cls)
    for xml in refused:
        with pytest.raises(ValueError):
            load(xml, cls)


@pytest.mark.parametrize(
    ("pattern", "error", "message"),
    [
        ("(v;", ValueError, "missing"),
        ("v;{1001}", ValueError, "repetition"),
        (b"v;", TypeError, None),
    ],
)
def test_meta_content_pattern_errors(pattern, error, message):
    with pytest.raises(error, match=message):
        load("<Holder/>", one_field(int, meta=meta(content_pattern=pattern)))


@dataclass
class Shape:
    class Meta:
        abstract = True

    label: str = field(default="", metadata={"type": "Attribute"})


@dataclass
class Circle(Shape):
    class Meta:
        pass

    radius: int = 0


@dataclass
class Square(Shape):
    class Meta:
        root_type = None  # a hierarchy of its own: not offered for Shape

    side: int = 0


@dataclass
class BigSquare(Square):
    pass


@dataclass
class Drawing:
    shapes: list[Shape] = field(default_factory=list)


def test_abstract_type_needs_a_derived_type():
    doc = f'<Drawing {XSI}><shapes xsi:type="Circle" label="c"><radius>2</radius></shapes></Drawing>'
    assert load(doc, Drawing).shapes == [Circle(label="c", radius=2)]
    with pytest.raises(ValueError):
        load("<Drawing><shapes/></Drawing>", Drawing)


@pytest.mark.parametrize("name", ["Square", "BigSquare", "Unknown"])
def test_root_type_excludes_its_hierarchy(name):
    with pytest.raises(ValueError):
        load(f'<Drawing {XSI}><shapes xsi:type="{name}"/></Drawing>', Drawing)


def base_and_holder():
    """A fresh base class and a class holding one, for tests that subclass the base later."""

    @dataclass
    class Base:
        v: int = 0

    @dataclass
    class Holder:
        item: Base = None

    return Base, Holder


def test_subclass_defined_later_is_offered():
    Base, Holder = base_and_holder()
    doc = f'<Holder {XSI}><item xsi:type="Later"><v>1</v><w>2</w></item></Holder>'
    assert load(doc, Holder).item == Base(1)  # an unknown xsi:type keeps the declared type

    @dataclass
    class Later(Base):
        w: int = 0

    assert load(doc, Holder).item == Later(1, 2)


def test_subclass_defined_after_reads_that_named_none_is_offered():
    Base, Holder = base_and_holder()
    for _ in range(2):  # the second read finds the class bound already
        assert load("<Holder><item><v>1</v></item></Holder>", Holder).item == Base(1)

    @dataclass
    class Later(Base):
        w: int = 0

    doc = ('<Holder xmlns:q="http://www.w3.org/2001/XMLSchema-instance">'
           '<item q:type="Later"><v>1</v><w>2</w></item></Holder>')
    assert load(doc, Holder).item == Later(1, 2)


def test_meta_given_to_a_subclass_later_is_seen():
    Base, Holder = base_and_holder()

    @dataclass
    class Later(Base):
        w: int = 0

    doc = f'<Holder {XSI}><item xsi:type="Later"><v>1</v><w>2</w></item></Holder>'
    assert load(doc, Holder).item == Later(1, 2)
    Later.Meta = type("Meta", (), {"root_type": None})  # now a hierarchy of its own
    assert load(doc, Holder).item == Base(1)


def test_second_call_keeps_the_first_binding():
    cls = one_field(int)
    assert load("<Holder><v>1</v></Holder>", cls).v == 1
    cls.Meta = meta(strict_root=True, name="changed")
    cls.__dataclass_fields__["v"].metadata = {"type": "Attribute"}
    assert load("<Holder><v>2</v></Holder>", cls).v == 2


@dataclass
class Inline:
    n: int = 0


@dataclass
class Paragraph:
    class Meta:
        mixed_branches = [
            ("#text", "#text", None, "str"),
            ("b", "b", None, "str"),
            ("inline", "i", "urn:x", "Inline"),
        ]
        mixed_items = "content"

    content: List = field(default_factory=list)


def test_mixed_branches():
    doc = '<Paragraph>one <b>two</b><i xmlns="urn:x"><n>3</n></i></Paragraph>'
    content = load(doc, Paragraph).content
    assert [(item["kind"], item["value"]) for item in content[:2]] == [("#text", "one "), ("b", "two")]
    assert content[2]["kind"] == "inline"


@pytest.mark.parametrize(
    ("settings", "error", "message"),
    [
        ({"mixed_branches": [("b", "b", None, "str")]}, ValueError,
         "^Mixed content model has no items field$"),
        ({"mixed_branches": [("b", "b", None, "str")], "mixed_items": "v"}, None, None),
        ({"mixed_branches": [("b", "b", None)], "mixed_items": "v"}, TypeError, None),
        ({"mixed_branches": [["b", "b", None, "str"]], "mixed_items": "v"}, TypeError, None),
        ({"mixed_branches": [("b", "b", 1, "str")], "mixed_items": "v"}, TypeError, None),
        ({"mixed_branches": [("b", 2, None, "str")], "mixed_items": "v"}, TypeError, None),
        ({"mixed_branches": 5, "mixed_items": "v"}, TypeError, None),
        ({"mixed_branches": [("b", "b", None, "NoSuchType")], "mixed_items": "v"},
         AttributeError, "NoSuchType"),
    ],
)
def test_mixed_branch_errors(settings, error, message):
    cls = one_field(list, meta=meta(**settings))
    if error is None:
        load("<Holder/>", cls)
        return
    with pytest.raises(error, match=message):
        load("<Holder/>", cls)


# ---- model classes -------------------------------------------------------------------------


class Info:
    def __init__(self, annotation, **attributes):
        self.annotation = annotation
        self.__dict__.update(attributes)


def model(fields, name="Model"):
    def __init__(self, **values):
        self.__dict__.update(values)

    return type(name, (), {"model_fields": fields, "__init__": __init__})


@pytest.mark.parametrize(
    ("info", "xml", "expected"),
    [
        (Info(int), "<M><a>1</a></M>", 1),
        (Info(int, json_schema_extra={"type": "Attribute"}), '<M a="2"/>', 2),
        (Info(int, json_schema_extra=None), "<M><a>3</a></M>", 3),
        (Info(int, trevil_metadata={"name": "x"}, json_schema_extra={"name": "y"}),
         "<M><x>4</x><y>9</y></M>", 4),
        (Info(list[int], trevil_metadata={"tokens": True}), "<M><a>5 6</a></M>", [5, 6]),
    ],
)
def test_model_fields(info, xml, expected):
    assert load(xml, model({"a": info})).a == expected


class Boom(Exception):
    pass


class Raising:
    @property
    def annotation(self):
        raise Boom


class RaisingMeta(type):
    @property
    def __dataclass_fields__(cls):
        raise Boom


class RaisingName(type):
    @property
    def name(cls):
        raise Boom


class WithRaisingMeta:
    Meta = RaisingName("Meta", (), {})


@pytest.mark.parametrize(
    ("cls", "error"),
    [
        (model([("a", Info(int))]), TypeError),
        (model({1: Info(int)}), TypeError),
        (model({"a": object()}), AttributeError),
        (model({"a": Raising()}), Boom),
        (RaisingMeta("Weird", (), {}), Boom),
        (WithRaisingMeta, Boom),
        (type("BadFields", (), {"__dataclass_fields__": ()}), TypeError),
    ],
)
def test_errors_pass_through(cls, error):
    with pytest.raises(error):
        load("<M/>", cls)


def test_failed_build_caches_nothing():
    info = Info(int, json_schema_extra={"integer": "Bad"})
    cls = model({"a": info})
    for _ in range(2):
        with pytest.raises(ValueError, match="unknown integer kind"):
            load("<M/>", cls)


def test_same_class_from_threads():
    cls = one_field(int)
    results = []

    def work():
        results.append(load("<Holder><v>8</v></Holder>", cls).v)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [8] * 4


# ---- recursive classes ---------------------------------------------------------------------


@dataclass
class Node:
    name: str = field(default="", metadata={"type": "Attribute"})
    children: list["Node"] = field(default_factory=list)
    parent_ref: Optional["Node"] = None


@dataclass
class Group(Shape):
    class Meta:
        pass

    members: list[Shape] = field(default_factory=list)


@dataclass
class Broken:
    loop: Optional["BrokenPart"] = None
    n: int = field(default=0, metadata={"integer": "Whole"})


@dataclass
class BrokenPart:
    back: Optional[Broken] = None


def test_self_recursive_tree():
    doc = (
        '<Node name="a"><children name="b"><children name="c"/></children>'
        '<parent_ref name="p"/></Node>'
    )
    leaf = Node("c")
    assert load(doc, Node) == Node("a", [Node("b", [leaf])], Node("p"))


def pair():
    """Two fresh classes that refer to each other."""

    @dataclass
    class Left:
        value: int = 0
        right: Optional["Right"] = None

    @dataclass
    class Right:
        left: Optional[Left] = None
        items: list[Left] = field(default_factory=list)

    Left.Right = Right  # lets the forward reference resolve
    return Left, Right


@pytest.mark.parametrize("right_first", [False, True])
def test_mutual_recursion(right_first):
    left, right = pair()
    if right_first:
        load("<Right/>", right)
    doc = "<Left><value>1</value><right><items><value>3</value></items><left><right/></left></right></Left>"
    assert load(doc, left) == left(1, right(left(0, right()), [left(3)]))
    assert load("<Right><left><value>2</value></left></Right>", right) == right(left(2))


def test_recursion_through_derived_types():
    doc = (
        f'<Drawing {XSI}><shapes xsi:type="Group" label="g">'
        '<members xsi:type="Circle" label="c"><radius>1</radius></members>'
        '<members xsi:type="Group" label="h"/></shapes></Drawing>'
    )
    assert load(doc, Drawing).shapes == [
        Group(label="g", members=[Circle(label="c", radius=1), Group(label="h")])
    ]


def test_failed_recursive_build_leaves_nothing_behind():
    for cls in (Broken, BrokenPart, Broken):
        with pytest.raises(ValueError, match="^unknown integer kind$"):
            load("<x/>", cls)


def test_deep_recursive_document_hits_the_depth_limit():
    doc = "<Node>" + "<children>" * 300 + "</children>" * 300 + "</Node>"
    with pytest.raises(ValueError):
        load(doc, Node)


def test_classes_of_one_name_from_different_scopes_keep_their_own_instances():
    first = dataclasses.make_dataclass("Invoice", [("number", int, 0)])
    second = dataclasses.make_dataclass("Invoice", [("total", int, 0)])

    @dataclass
    class Book:
        invoice: Optional[first] = None  # type: ignore[valid-type]

    assert quorbin.deserialize(b"<Invoice><number>1</number></Invoice>", first).number == 1
    assert quorbin.deserialize(b"<Invoice><total>2</total></Invoice>", second).total == 2
    book = quorbin.deserialize(b"<Book><invoice><number>3</number></invoice></Book>", Book)
    assert type(book.invoice) is first and book.invoice.number == 3
    assert quorbin.serialize(book) == b"<Book><invoice><number>3</number></invoice></Book>"
