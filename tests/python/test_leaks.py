"""Every entry function and the iterator, called many times on valid and on failing input, leave
neither Python objects nor native memory behind.

Each case runs WARMUP calls first (caches, interned names, allocator pools settle), then CALLS
calls between two readings of the resident set (/proc/self/statm) and of the memory tracemalloc
sees. A leak of TRACED_BOUND / CALLS bytes (about 3 bytes, far less than one Python object)
per call shows in the traced memory, one of RSS_BOUND / CALLS bytes (about 50 bytes) or more per
call in the resident set. Under AddressSanitizer freed memory sits in quarantine and inflates
the resident set, so there only the traced memory is checked (ASan's own leak check covers the
rest in the C++ suites).
"""

from __future__ import annotations

import gc
import os
import tracemalloc
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

import pytest

import quorbin

pytestmark = pytest.mark.slow

WARMUP = 2_000
CALLS = 20_000
# Growth allowed over CALLS calls: allocator and interpreter noise stay far below these.
RSS_BOUND = 1024 * 1024
TRACED_BOUND = 64 * 1024
PAGE = os.sysconf("SC_PAGE_SIZE")
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


@dataclass
class Parcel:
    sku: str = field(default="", metadata={"type": "Attribute"})
    quantity: int = 1
    price: float = 0.0


@dataclass
class Invoice:
    id: int = field(default=0, metadata={"type": "Attribute"})
    note: Optional[str] = None
    lines: list[Parcel] = field(default_factory=list, metadata={"name": "line"})
    attrs: dict = field(default_factory=dict, metadata={"type": "Attributes"})
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


XML = (b'<Invoice id="7" x="1"><note>n &amp; m</note><line sku="A"><quantity>2</quantity>'
       b'<price>1.5</price></line><line sku="B"/><other k="v">t<y/></other></Invoice>')
BAD_XML = b'<Invoice id="7"><line sku="A"><quantity>two</quantity></line></Invoice>'
MALFORMED_XML = b'<Invoice id="7"><line></Invoice>'
JSON = quorbin.serialize_json(quorbin.deserialize(XML, Invoice))
BAD_JSON = b'{"id": 7, "line": [{"sku": "A", "quantity": 2}'
ORDER = quorbin.deserialize(XML, Invoice)
BAD_ORDER = Invoice(id="seven", lines=[Parcel("A", 2)])
FEED = b"<feed>" + b"".join(b'<Parcel sku="%d"><quantity>%d</quantity></Parcel>' % (i, i) for i in range(5)) + b"</feed>"
BAD_FEED = b'<feed><Parcel sku="1"/><Parcel><quantity>x</quantity></Parcel><Parcel/></feed>'
SCHEMA_SET = str(Path(__file__).parent / "schema_set" / "order.xsd")
SCHEMA_SET_XML = (b'<o:order xmlns:o="urn:order" xmlns:p="urn:party" xml:lang="en"><p:party>'
                  b"<p:name>A</p:name></p:party><o:item><o:sku>1</o:sku><o:quantity>2</o:quantity>"
                  b"</o:item></o:order>")
LOADED = quorbin.load_schema(SCHEMA_SET)


def iterate(source):
    """Reads every record, going on past records that fail."""
    it = quorbin.iterparse(source, Parcel)
    while True:
        try:
            next(it)
        except StopIteration:
            return
        except ValueError:
            pass


def raising(error, function, *args, **kwargs):
    def call():
        try:
            function(*args, **kwargs)
        except error:
            return
        raise AssertionError(f"{function.__name__} did not raise {error.__name__}")

    call.__name__ = function.__name__
    return call


CASES = {
    "deserialize": lambda: quorbin.deserialize(XML, Invoice),
    "deserialize-invalid": raising(ValueError, quorbin.deserialize, BAD_XML, Invoice),
    "deserialize-malformed": raising(ValueError, quorbin.deserialize, MALFORMED_XML, Invoice),
    "deserialize-bad-argument": raising(TypeError, quorbin.deserialize, "<Invoice/>", Invoice),
    "iterparse": lambda: iterate(FEED),
    "iterparse-failing-records": lambda: iterate(BAD_FEED),
    "iterparse-bad-argument": raising(TypeError, quorbin.iterparse, FEED, Parcel, tag=5),
    "serialize": lambda: quorbin.serialize(ORDER, indent=2, ns_map={"p": "urn:p"}),
    "serialize-invalid": raising(TypeError, quorbin.serialize, BAD_ORDER),
    "serialize_json": lambda: quorbin.serialize_json(ORDER, indent=1),
    "serialize_json-invalid": raising(TypeError, quorbin.serialize_json, BAD_ORDER),
    "deserialize_json": lambda: quorbin.deserialize_json(JSON, Invoice),
    "deserialize_json-malformed": raising(ValueError, quorbin.deserialize_json, BAD_JSON, Invoice),
    "xml_to_json-class": lambda: quorbin.xml_to_json(XML, Invoice),
    "xml_to_json-schemaless": lambda: quorbin.xml_to_json(XML, indent=2),
    "xml_to_json-invalid": raising(ValueError, quorbin.xml_to_json, BAD_XML, Invoice),
    "xml_to_json-malformed": raising(ValueError, quorbin.xml_to_json, MALFORMED_XML),
    "json_to_xml-class": lambda: quorbin.json_to_xml(JSON, Invoice),
    "json_to_xml-schemaless": lambda: quorbin.json_to_xml(JSON, root="r", indent=1),
    "json_to_xml-malformed": raising(ValueError, quorbin.json_to_xml, BAD_JSON),
    "xml_to_json-load_schema": lambda: quorbin.xml_to_json(
        SCHEMA_SET_XML, schema_path=quorbin.load_schema(SCHEMA_SET, locations={"urn:x": "y"}),
        root="order"),
    "xml_to_json-xml_schema": lambda: quorbin.xml_to_json(SCHEMA_SET_XML, schema_path=LOADED,
                                                          root="order"),
    "json_to_xml-xml_schema-no-root": raising(ValueError, quorbin.json_to_xml, JSON,
                                              schema_path=LOADED, root="nothing"),
    "load_schema-missing": raising(ValueError, quorbin.load_schema, SCHEMA_SET + ".gone"),
    "version": quorbin.version,
    "version-bad-argument": raising(TypeError, quorbin.version, 1),
}


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


@pytest.fixture(scope="module")
def traced():
    tracemalloc.start()
    yield
    tracemalloc.stop()


@pytest.mark.parametrize("name", CASES)
def test_repeated_calls_do_not_grow_memory(name, traced):
    call = CASES[name]
    for _ in range(WARMUP):
        call()
    gc.collect()
    rss_before, traced_before = rss(), tracemalloc.get_traced_memory()[0]
    for _ in range(CALLS):
        call()
    gc.collect()
    rss_growth = rss() - rss_before
    traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
    assert traced_growth < TRACED_BOUND, f"{name}: {traced_growth} traced bytes more after {CALLS} calls"
    assert UNDER_ASAN or rss_growth < RSS_BOUND, f"{name}: resident set {rss_growth} bytes larger after {CALLS} calls"
