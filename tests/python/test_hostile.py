"""Hostile inputs: each one either works or raises ValueError / TypeError, within bounded time and
memory, and leaves what the caller passed unchanged.

Bounds. The large documents run in a child interpreter each, which is killed after
CHILD_TIMEOUT seconds (a hang fails the test). The child resets its peak resident set once the
input is built and reports how far the call raised it; every case states its bound as a multiple
of the input's size (not checked under AddressSanitizer, whose quarantine and redzones inflate
it). In-process cases are small; they are bounded by the suite's own run time.
"""

from __future__ import annotations

import copy
import json
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass, field
from typing import Optional

import pytest

import quorbin

pytestmark = pytest.mark.slow

ERRORS = (ValueError, TypeError)
CHILD_TIMEOUT = 300
MB = 1024 * 1024
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


@dataclass
class Lolz:
    value: str = field(default="", metadata={"type": "Text"})


@dataclass
class Tree:
    class Meta:
        name = "a"

    b: str = field(default="", metadata={"type": "Attribute"})
    value: str = field(default="", metadata={"type": "Text"})
    a: Optional[Tree] = None
    attrs: dict = field(default_factory=dict, metadata={"type": "Attributes"})
    extra: list[object] = field(default_factory=list, metadata={"type": "Wildcard"})


@dataclass
class Row:
    id: int = field(default=0, metadata={"type": "Attribute"})
    name: str = ""
    tags: list[str] = field(default_factory=list, metadata={"name": "tag"})


def readers(source):
    """Every function that reads XML, applied to `source`."""
    return {
        "deserialize": lambda: quorbin.deserialize(source, Tree),
        "iterparse": lambda: list(quorbin.iterparse(source, Tree, tag="a")),
        "xml_to_json-class": lambda: quorbin.xml_to_json(source, Tree),
        "xml_to_json-schemaless": lambda: quorbin.xml_to_json(source),
    }


def outcome(call):
    """The result, or the documented exception; anything else propagates and fails the test."""
    try:
        return call()
    except ERRORS as error:
        assert str(error), "an exception without a message"
        return error


def assert_clean(result):
    """What the readers produce is valid UTF-8 all the way down (no lone surrogates)."""
    if isinstance(result, bytes):
        result.decode("utf-8")
    elif isinstance(result, str):
        result.encode("utf-8")
    elif isinstance(result, (list, tuple)):
        for item in result:
            assert_clean(item)
    elif isinstance(result, dict):
        for key, item in result.items():
            assert_clean(key)
            assert_clean(item)
    elif hasattr(result, "__dict__"):
        assert_clean(vars(result))


LAUGHS = (b'<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
          + b"".join(b'<!ENTITY lol%d "%s">' % (i, (b"&lol%d;" % (i - 1) if i > 1 else b"&lol;") * 10)
                     for i in range(1, 10))
          + b"]><lolz>&lol9;</lolz>")


def test_billion_laughs_is_not_expanded():
    for call in [lambda: quorbin.deserialize(LAUGHS, Lolz), lambda: quorbin.xml_to_json(LAUGHS),
                 lambda: quorbin.xml_to_json(LAUGHS, Lolz), lambda: list(quorbin.iterparse(LAUGHS, Lolz, "lolz"))]:
        result = outcome(call)
        assert len(repr(result)) < 1000  # no expansion: the ten-to-the-ninth "lol" never appear


@pytest.fixture(scope="module")
def secret(tmp_path_factory):
    path = tmp_path_factory.mktemp("hostile") / "secret.txt"
    path.write_text("TOP-SECRET-CONTENT")
    return path


def external_entities(path):
    uri = path.as_uri().encode()
    return [
        b'<!DOCTYPE a [<!ENTITY x SYSTEM "%s">]><a>&x;</a>' % str(path).encode(),
        b'<!DOCTYPE a [<!ENTITY x SYSTEM "%s">]><a>&x;</a>' % uri,
        b'<!DOCTYPE a [<!ENTITY x SYSTEM "%s">]><a b="&x;"/>' % uri,
        b'<!DOCTYPE a SYSTEM "%s"><a>&x;</a>' % uri,
        b'<!DOCTYPE a [<!ENTITY %% p SYSTEM "%s"> %%p;]><a/>' % uri,
        b'<!DOCTYPE a [<!ENTITY %% p "<!ENTITY x \'y\'>"> %%p;]><a>&x;</a>',
        b'<!DOCTYPE a PUBLIC "-//x//y" "%s" [<!ENTITY %% q SYSTEM "%s"> %%q;]><a/>' % (uri, uri),
    ]


def test_external_and_parameter_entities_are_never_fetched(secret):
    for document in external_entities(secret):
        for name, call in readers(document).items():
            result = outcome(call)
            assert "TOP-SECRET" not in repr(result), (name, document)


NAME, TEXT, ATTRIBUTE = b"<a><\xffx/></a>", b"<a>x\xc3</a>", b'<a b="\xed\xa0\x80"/>'
BAD_BYTES = [
    NAME, TEXT, ATTRIBUTE,
    b"<a\xc0\xaf/>", b"<a>\xf8\x88\x80\x80\x80</a>", b"<a>\xf4\x90\x80\x80</a>", b'<a \xff="1"/>',
    b"<a>\x00</a>", b'<a b="\x00"/>', b"<a\x00/>", b"\x00<a/>", b"<a/>\x00", b"<a><![CDATA[\x00]]></a>",
    b"<a>&#0;</a>", b"<a>&#xD800;</a>", b"<a>&#x110000;</a>", b"<a><!-- \xff --></a>", b"<?\xff?><a/>",
]


@pytest.mark.parametrize("document", BAD_BYTES)
def test_invalid_utf8_and_nul_bytes(document):
    for call in readers(document).values():
        assert_clean(outcome(call))


SMALL = (b'<?xml version="1.0"?><!-- c --><a b="x&amp;y" xmlns:p="urn:p" p:z="1">t&#233;xt'
         b'<a b="2"><![CDATA[<raw>]]></a><p:o k="v">w</p:o><?pi d?></a>')
SMALL_JSON = b'{"row": {"@id": "1", "name": "n\\u00e9", "tag": ["a", "b"], "x": [1, 2.5e3, null, true]}}'


def test_truncated_documents_at_every_byte():
    for end in range(len(SMALL) + 1):
        for call in readers(SMALL[:end]).values():
            assert_clean(outcome(call))
    for end in range(len(SMALL_JSON) + 1):
        prefix = SMALL_JSON[:end]
        for call in [lambda: quorbin.deserialize_json(prefix, Row), lambda: quorbin.json_to_xml(prefix),
                     lambda: quorbin.json_to_xml(prefix, Row)]:
            assert_clean(outcome(call))
    # Whole, they work.
    for call in readers(SMALL).values():
        assert not isinstance(outcome(call), Exception)


def hostile_objects():
    attrs = {"ok": "1", "bad name": "2", "<": "3", "": "4", 5: "6", "x": None}
    return [
        Tree(b="\x00", value="\ud800"),
        Tree(value="a\x01b\uffff"),
        Tree(b="x" * 1000, attrs=attrs),
        Tree(extra=[quorbin.AnyElement(qname="\x00"), {"not": "an element"}, 7]),
        Tree(a=Tree(a=Tree(value="\udfff"))),
        Row(id=2**70, tags=["a b", "\x00"]),
        Row(id="7", name=b"bytes", tags="not a list"),
    ]


@pytest.mark.parametrize("obj", hostile_objects(), ids=lambda o: type(o).__name__)
def test_serializing_hostile_objects_leaves_them_unchanged(obj):
    before = copy.deepcopy(obj)
    ns_map = {"p": "urn:p", None: "urn:d", "bad prefix": "\x00"}
    for call in [lambda: quorbin.serialize(obj), lambda: quorbin.serialize(obj, indent=2, ns_map=ns_map),
                 lambda: quorbin.serialize_json(obj), lambda: quorbin.serialize(obj, indent=2**40)]:
        try:
            assert_clean(outcome(call))
        except (OverflowError, RecursionError):
            pass  # integers out of range
    assert obj == before
    assert ns_map == {"p": "urn:p", None: "urn:d", "bad prefix": "\x00"}


def test_object_chain_deeper_than_the_recursion_limit():
    root = node = Tree()
    for _ in range(100_000):
        node.a = Tree()
        node = node.a
    for call in [lambda: quorbin.serialize(root), lambda: quorbin.serialize_json(root)]:
        with pytest.raises(RecursionError):
            call()
    depth, node = 0, root
    while node is not None:
        assert (node.b, node.value, node.attrs, node.extra) == ("", "", {}, [])
        depth, node = depth + 1, node.a
    assert depth == 100_001


# ---- large documents, each in a child interpreter --------------------------------------------

CHILD = """
import json, os, sys, time
sys.path[:0] = {path!r}
import quorbin
from test_hostile import Tree, Lolz, Row

def rss(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) * 1024

source = {source}
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")  # restart the peak resident set from here
base = rss("VmRSS:")
try:
    result = {call}
    check = {check}
    outcome = "ok"
except (ValueError, TypeError) as error:
    check, outcome = None, type(error).__name__ + ": " + str(error)[:200]
print(json.dumps({{"outcome": outcome, "check": check, "size": len(source),
                  "growth": rss("VmHWM:") - base}}))
"""


def run_child(source, call, check="None"):
    path = [os.path.dirname(__file__), *sys.path]
    code = textwrap.dedent(CHILD).format(path=path, source=source, call=call, check=check)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=CHILD_TIMEOUT)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


DEPTH = 10_000_000
N_REFS = 100_000_000  # 500 MB of "&amp;"
NESTED = f"b'<a>' * {DEPTH} + b'</a>' * {DEPTH}"
ATTRIBUTE = "b'<a b=\"' + b'x' * (100 * 2**20) + b'\"/>'"
ENTITIES = f"b'<a>' + b'&amp;' * {N_REFS} + b'</a>'"
ARRAYS = "b'[' * 10**6 + b']' * 10**6"
OBJECTS = "b'{\"a\":' * 10**6 + b'1' + b'}' * 10**6"
TOO_DEEP = "ValueError: Maximum XML recursion depth exceeded"
JSON_TOO_DEEP = "ValueError: JSON error: maximum nesting depth exceeded"
LARGE = {
    # id: (source, call, what to report of the result, expected outcome or report, bound as a
    # multiple of the input's size)
    "nested-elements-deserialize": (NESTED, "quorbin.deserialize(source, Tree)", "None", TOO_DEEP, 1),
    "nested-elements-iterparse": (NESTED, "list(quorbin.iterparse(source, Tree, tag='a'))", "None", TOO_DEEP, 1),
    # Without a schema depth is bounded by memory alone: some 140 bytes per open element.
    "nested-elements-schemaless": (NESTED, "quorbin.xml_to_json(source)", "len(result)", 6 * DEPTH + 2, 24),
    "attribute-100mb-deserialize": (ATTRIBUTE, "quorbin.deserialize(source, Tree)", "len(result.b)", 100 * MB, 3),
    "attribute-100mb-schemaless": (ATTRIBUTE, "quorbin.xml_to_json(source)", "len(result)", 100 * MB + 15, 3),
    # Neither keeps a second copy of the input: the 100 MB of text (and its JSON) only.
    "entity-text-500mb-deserialize": (ENTITIES, "quorbin.deserialize(source, Tree)", "result.value.count('&')", N_REFS, 1),
    "entity-text-500mb-schemaless": (ENTITIES, "quorbin.xml_to_json(source)", "result.count(b'&')", N_REFS, 1),
    "json-arrays-million-deep": (ARRAYS, "quorbin.deserialize_json(source, Row)", "None", JSON_TOO_DEEP, 8),
    "json-arrays-million-deep-schemaless": (ARRAYS, "quorbin.json_to_xml(source)", "len(result)", 0, 64),
    "json-objects-million-deep-schemaless": (OBJECTS, "quorbin.json_to_xml(source)", "len(result)", 7 * 10**6 + 1, 64),
    "json-objects-million-deep-class": (OBJECTS, "quorbin.json_to_xml(source, Tree)", "None", JSON_TOO_DEEP, 8),
}


@pytest.mark.parametrize("case", LARGE)
def test_large_documents(case):
    source, call, check, expected, bound = LARGE[case]
    report = run_child(source, call, check)
    if isinstance(expected, str):
        assert report["outcome"].startswith(expected), report
    else:
        assert (report["outcome"], report["check"]) == ("ok", expected), report
    assert UNDER_ASAN or report["growth"] <= bound * report["size"] + 64 * MB, report
