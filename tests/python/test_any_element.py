import pytest

from quorbin import AnyElement


def test_defaults_are_fresh():
    first, second = AnyElement(), AnyElement()
    assert (first.qname, first.text, first.attributes, first.children) == ("", "", {}, [])
    first.attributes["a"] = "1"
    first.children.append(AnyElement(qname="c"))
    assert (second.attributes, second.children) == ({}, [])


def test_keeps_given_values():
    child = AnyElement(qname="{urn:x}child", text="t")
    element = AnyElement(qname="root", text="x", attributes={"id": "7"}, children=[child, "tail"])
    assert element.qname == "root"
    assert element.text == "x"
    assert element.attributes == {"id": "7"}
    assert element.children == [child, "tail"]


BASE = {"qname": "a", "text": "t", "attributes": {"k": "v"}, "children": [AnyElement(qname="c")]}


@pytest.mark.parametrize(
    ("changes", "equal"),
    [
        ({}, True),
        ({"children": [AnyElement(qname="c")]}, True),
        ({"qname": "b"}, False),
        ({"text": ""}, False),
        ({"attributes": {}}, False),
        ({"children": [AnyElement(qname="d")]}, False),
    ],
)
def test_equality_by_all_four(changes, equal):
    assert (AnyElement(**BASE) == AnyElement(**{**BASE, **changes})) is equal


def test_not_equal_to_other_types_and_unhashable():
    assert AnyElement() != {"qname": "", "text": "", "attributes": {}, "children": []}
    with pytest.raises(TypeError):
        hash(AnyElement())


def test_repr_reads_back():
    element = AnyElement(**BASE)
    text = repr(element)
    assert text.startswith("AnyElement(qname='a', text='t'")
    assert eval(text, {"AnyElement": AnyElement}) == element


@pytest.mark.parametrize(
    "attempt",
    [lambda: AnyElement("a"), lambda: AnyElement(name="a")],
    ids=["positional", "unknown-keyword"],
)
def test_refuses_other_arguments(attempt):
    with pytest.raises(TypeError):
        attempt()


def test_slots_only():
    element = AnyElement()
    with pytest.raises(AttributeError):
        element.other = 1
