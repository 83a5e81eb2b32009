"""Eight threads read, write and transcode with shared classes for a few seconds: classes bound
for the first time by several threads at once, subclasses defined while others read. Every
result equals the one computed on a single thread beforehand, and nothing crashes."""

from __future__ import annotations

import sys
import threading
import time
from dataclasses import dataclass, field, make_dataclass
from typing import Optional

import pytest

import quorbin

pytestmark = pytest.mark.slow

THREADS = 8
SECONDS = 3.0
XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'


@dataclass
class Creature:
    name: str = ""


@dataclass
class Hound(Creature):
    bark: str = ""


@dataclass
class Crate:
    sku: str = field(default="", metadata={"type": "Attribute"})
    qty: int = 0
    price: float = 0.0


@dataclass
class Enclosure:
    id: int = field(default=0, metadata={"type": "Attribute"})
    animals: list[Creature] = field(default_factory=list, metadata={"name": "animal"})
    items: list[Crate] = field(default_factory=list, metadata={"name": "item"})
    note: Optional[str] = None


PEN_XML = (f'<Enclosure {XSI} id="3"><animal><name>a</name></animal>'
           '<animal xsi:type="Hound"><name>d</name><bark>woof</bark></animal>'
           '<item sku="x"><qty>2</qty><price>0.5</price></item><note>n</note></Enclosure>').encode()
FEED = b"<feed>" + b"".join(b'<Crate sku="s%d"><qty>%d</qty></Crate>' % (i, i) for i in range(20)) + b"</feed>"
BAD = b'<Enclosure id="x"/>'

# Everything a worker does with the shared classes, with its single-threaded answer.
OPERATIONS = [
    lambda: quorbin.deserialize(PEN_XML, Enclosure),
    lambda: quorbin.serialize(quorbin.deserialize(PEN_XML, Enclosure), indent=1),
    lambda: quorbin.serialize_json(quorbin.deserialize(PEN_XML, Enclosure)),
    lambda: quorbin.deserialize_json(quorbin.xml_to_json(PEN_XML, Enclosure), Enclosure),
    lambda: quorbin.json_to_xml(quorbin.xml_to_json(PEN_XML, Enclosure), Enclosure),
    lambda: quorbin.xml_to_json(PEN_XML),
    lambda: quorbin.json_to_xml(quorbin.xml_to_json(FEED)),
    lambda: list(quorbin.iterparse(FEED, Crate)),
]


def failure(function, *args):
    try:
        function(*args)
    except ValueError as error:
        return str(error)
    return None


OPERATIONS.append(lambda: failure(quorbin.deserialize, BAD, Enclosure))


def fresh_classes(tag):
    """A small hierarchy no thread has bound yet."""
    leaf = make_dataclass(f"ThreadLeaf{tag}", [("v", int, 0)])
    root = make_dataclass(f"ThreadRoot{tag}", [("leaf", Optional[leaf], None), ("w", list[int], field(default_factory=list))])
    return root, leaf


def run_threads(worker):
    errors = []
    start = threading.Barrier(THREADS)

    def guarded(index):
        try:
            start.wait()
            worker(index)
        except BaseException as error:  # noqa: BLE001 - reported below with its thread
            errors.append((index, repr(error)))

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


@pytest.fixture
def fast_switching():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # hand the interpreter lock over as often as possible
    yield
    sys.setswitchinterval(interval)


def test_shared_classes_give_single_threaded_results(fast_switching):
    expected = [operation() for operation in OPERATIONS]
    deadline = time.monotonic() + SECONDS
    counts = [0] * THREADS

    def worker(index):
        while time.monotonic() < deadline:
            i = (index + counts[index]) % len(OPERATIONS)
            assert OPERATIONS[i]() == expected[i], f"operation {i}"
            counts[index] += 1

    run_threads(worker)
    assert all(counts)


# A reader may walk the subclasses while the definer's decorator is still running: the class
# bound then must give way to its finished form.
def test_first_bindings_race_and_subclasses_appear_while_others_read(fast_switching):
    deadline = time.monotonic() + SECONDS
    rounds = 0
    defined = []

    def definer():
        # Subclasses of Creature, each read back at once through the base's field.
        n = 0
        while time.monotonic() < deadline:
            name = f"ThreadBird{n}"
            cls = make_dataclass(name, [("wings", int, 2)], bases=(Creature,))
            defined.append(cls)  # kept alive: a collected subclass would drop out of the walk
            doc = f'<Enclosure {XSI}><animal xsi:type="{name}"><name>b</name><wings>{n}</wings></animal></Enclosure>'
            assert quorbin.deserialize(doc.encode(), Enclosure).animals == [cls("b", n)]
            n += 1

    def worker(index):
        nonlocal rounds
        if index == 0:
            definer()
            return
        expected = quorbin.deserialize(PEN_XML, Enclosure)
        while time.monotonic() < deadline:
            assert quorbin.deserialize(PEN_XML, Enclosure) == expected
            rounds += 1

    run_threads(worker)
    assert defined and rounds

    # Fresh classes bound by every thread at the same moment.
    for tag in range(50):
        root, leaf = fresh_classes(tag)
        doc = f"<ThreadRoot{tag}><leaf><v>{tag}</v></leaf><w>1</w><w>2</w></ThreadRoot{tag}>".encode()
        results = [None] * THREADS

        def bind(index):
            if index % 2:
                results[index] = quorbin.deserialize(doc, root)
            else:
                results[index] = quorbin.deserialize(quorbin.serialize(root(leaf(tag), [1, 2])), root)

        run_threads(bind)
        assert results == [root(leaf(tag), [1, 2])] * THREADS


# Large enough that every call lets the interpreter lock go (and that deserialize reads ahead).
BIG_FEED = b"<feed>" + b"".join(
    b'<Crate sku="s%d"><qty>%d</qty><price>%d.5</price></Crate>' % (i, i, i) for i in range(4000)) + b"</feed>"


@dataclass
class Feed:
    crates: list[Crate] = field(default_factory=list, metadata={"name": "Crate"})


CONCURRENT_CALLS = [
    lambda: quorbin.xml_to_json(BIG_FEED),
    lambda: quorbin.xml_to_json(BIG_FEED, Feed, indent=1),
    lambda: quorbin.json_to_xml(quorbin.xml_to_json(BIG_FEED)),
    lambda: quorbin.json_to_xml(quorbin.xml_to_json(BIG_FEED, Feed), Feed),
    lambda: quorbin.deserialize(BIG_FEED, Feed),
    lambda: quorbin.deserialize_json(quorbin.xml_to_json(BIG_FEED, Feed), Feed),
    lambda: failure(quorbin.xml_to_json, BIG_FEED[:-3], Feed),
]


def test_large_calls_running_together_give_single_threaded_results():
    expected = [call() for call in CONCURRENT_CALLS]
    results = [[] for _ in range(THREADS)]

    def worker(index):
        for round_ in range(3):
            for offset in range(len(CONCURRENT_CALLS)):
                i = (index + round_ + offset) % len(CONCURRENT_CALLS)
                results[index].append((i, CONCURRENT_CALLS[i]()))

    run_threads(worker)
    for per_thread in results:
        for i, result in per_thread:
            assert result == expected[i], f"call {i}"


LONG_FEED = BIG_FEED[:-7] + BIG_FEED[6:-7] * 9 + b"</feed>"
LONG_JSON = quorbin.xml_to_json(LONG_FEED, Feed)


@pytest.mark.parametrize("call", [
    lambda: quorbin.xml_to_json(LONG_FEED),
    lambda: quorbin.xml_to_json(LONG_FEED, Feed),
    lambda: quorbin.json_to_xml(LONG_JSON, Feed),
    lambda: quorbin.deserialize(LONG_FEED, Feed),
], ids=["xml_to_json", "xml_to_json with a class", "json_to_xml with a class", "deserialize"])
def test_other_threads_run_during_a_call(call):
    """A thread counting in Python advances while a call runs, which it cannot while the call
    holds the interpreter lock: it gives the lock back at every step, and the switch interval is
    too long to take it from the call."""
    ticks = 0
    done = threading.Event()

    def count():
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(5.0)
    counter = threading.Thread(target=count)
    counter.start()
    try:
        advanced = []
        for _ in range(5):
            before = ticks
            call()
            advanced.append(ticks > before)
        # A busy machine may not run the counter during every call.
        assert advanced.count(True) >= 3, advanced
    finally:
        done.set()
        counter.join()
        sys.setswitchinterval(interval)
