import dataclasses
import gc
import sys

import pytest

import quorbin


@dataclasses.dataclass
class Item:
    id: int = dataclasses.field(default=0, metadata={"type": "Attribute"})
    name: str = ""


@dataclasses.dataclass
class Tagged:
    value: int = 0


def test_yields_each_matching_element_wherever_it_sits():
    doc = (
        b"<?xml version='1.0'?><feed xmlns:a='urn:a'>"
        b"<Item id='1'><name>one</name></Item>"
        b"<group><a:Item id='2'><name>two</name></a:Item><Item id='3'/></group>"
        b"<other>text</other></feed>"
    )
    items = list(quorbin.iterparse(doc, Item))
    assert items == [Item(1, "one"), Item(2, "two"), Item(3, "")]


def test_tag_matches_local_names_and_nested_matches_are_consumed():
    doc = b"<r><x:rec xmlns:x='urn:x'><value>1</value><rec><value>9</value></rec></x:rec><rec/></r>"
    assert list(quorbin.iterparse(doc, Tagged, tag="y:rec")) == [Tagged(1), Tagged(0)]
    assert list(quorbin.iterparse(doc, Tagged, "rec")) == [Tagged(1), Tagged(0)]
    assert list(quorbin.iterparse(doc, Tagged)) == []  # the class name is the default tag


def test_root_element_that_matches_yields_one_object():
    assert list(quorbin.iterparse(b"<Item id='5'/>", Item)) == [Item(5, "")]


def test_errors_are_raised_at_the_record_that_fails_and_iteration_can_go_on():
    it = quorbin.iterparse(b"<r><Item id='1'/><Item id='x'/><Item id='3'/></r>", Item)
    assert next(it) == Item(1, "")
    with pytest.raises(ValueError, match=r"^Scalar parse error for field 'id': expected integer, got 'x'$"):
        next(it)
    assert next(it) == Item(3, "")
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


@pytest.mark.parametrize(
    ("doc", "message"),
    [
        (b"<r><Item></r>", r"^XML reader error at position \d+: "),
        (b"<r><Item id='1'/>", r"^Schema error: Unexpected end of XML stream$"),
    ],
)
def test_malformed_and_truncated_documents_raise(doc, message):
    it = quorbin.iterparse(doc, Item)
    with pytest.raises(ValueError, match=message):
        list(it)


def test_source_is_kept_and_nothing_is_read_before_next():
    source = bytearray(b"<r><Item id='7'/></r>")
    it = quorbin.iterparse(bytes(source), Item)
    source[:] = b"garbage"
    assert isinstance(it, quorbin.XmlIterator)
    assert iter(it) is it
    assert list(it) == [Item(7, "")]


def test_reentrant_next_raises_runtime_error():
    seen = []

    @dataclasses.dataclass
    class Reentrant:
        value: int = 0

        def __post_init__(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                next(iterator)
            with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
                iter(iterator)
            seen.append(self.value)

    iterator = quorbin.iterparse(b"<r><Reentrant><value>1</value></Reentrant><Reentrant/></r>", Reentrant)
    assert [x.value for x in iterator] == [1, 0]
    assert seen == [1, 0]


def test_iterators_release_their_class_reference():
    list(quorbin.iterparse(b"<Item/>", Item))  # the binding itself holds the class for good
    before = sys.getrefcount(Item)
    iterators = [quorbin.iterparse(b"<Item/>", Item) for _ in range(10)]
    assert sys.getrefcount(Item) >= before + 10
    del iterators
    gc.collect()
    assert sys.getrefcount(Item) == before


@pytest.mark.parametrize(
    ("args", "error"),
    [
        (("<r/>", Item), r"'source' must be bytes"),
        ((b"<r/>", Item()), r"'target_type'"),
        ((b"<r/>", Item, b"tag"), r"'tag' must be str"),
    ],
)
def test_argument_errors(args, error):
    with pytest.raises(TypeError, match=error):
        quorbin.iterparse(*args)
