"""split_records + iterparse_span over any number of parts give exactly the records of one
iterparse over the whole document."""

from __future__ import annotations

import mmap
import pickle
from dataclasses import dataclass, field
from typing import Optional

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quorbin

from corpus import corpus_dir

CORPUS = corpus_dir()
OSM_FILES = sorted((CORPUS / "osm").glob("*.osm")) if CORPUS else []
PARTS = (1, 2, 7, 64)


@dataclass
class tag:
    k: str = field(default="", metadata={"type": "Attribute"})
    v: str = field(default="", metadata={"type": "Attribute"})


@dataclass
class nd:
    ref: int = field(default=0, metadata={"type": "Attribute"})


@dataclass
class member:
    type: str = field(default="", metadata={"type": "Attribute"})
    ref: int = field(default=0, metadata={"type": "Attribute"})
    role: str = field(default="", metadata={"type": "Attribute"})


@dataclass
class Element:  # node, way and relation alike
    id: int = field(default=0, metadata={"type": "Attribute"})
    version: Optional[int] = field(default=None, metadata={"type": "Attribute"})
    tags: list[tag] = field(default_factory=list, metadata={"name": "tag"})
    nds: list[nd] = field(default_factory=list, metadata={"name": "nd"})
    members: list[member] = field(default_factory=list, metadata={"name": "member"})


def through_spans(source, target_type, tag_name, parts):
    spans = quorbin.split_records(source, tag_name, parts)
    assert 1 <= len(spans) <= parts
    assert spans[0].start == 0 and spans[-1].end == len(source)
    assert all(a.end == b.start for a, b in zip(spans, spans[1:]))
    records = []
    for span in spans:
        span = pickle.loads(pickle.dumps(span))  # as a worker gets it
        records.extend(quorbin.iterparse_span(source, target_type, span, tag_name))
    return records


@pytest.mark.skipif(not OSM_FILES, reason="the OSM corpus is not here")
@pytest.mark.parametrize("path", OSM_FILES, ids=lambda path: path.name)
@pytest.mark.parametrize("tag_name", ["node", "way", "relation"])
def test_osm_records_through_any_number_of_spans(path, tag_name):
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        whole = list(quorbin.iterparse(mapped, Element, tag_name))
        if not whole:
            pytest.skip(f"no {tag_name} in {path.name}")
        for parts in PARTS:
            assert through_spans(mapped, Element, tag_name, parts) == whole, parts


@dataclass
class item:
    n: int = field(default=0, metadata={"type": "Attribute"})
    kind: Optional[str] = field(default=None, metadata={"type": "Attribute", "namespace": "urn:k"})
    text: Optional[str] = None
    inner: list["item"] = field(default_factory=list, metadata={"name": "item"})


# Tags that look like records but are not: in comments, CDATA, processing instructions and
# attribute values; records nested in records; prefixes declared only on the root.
PIECES = [
    b"<!-- <item n='-1'/> -->",
    b"<![CDATA[<item n='-2'>]]>",
    b"<?pi <item n='-3'/> ?>",
    b"<note about=\"&lt;item n='-4'/&gt; and a > sign\"/>",
    b"<group><item n='%d' k:kind='in group'/></group>",
    b"<item n='%d'><text><![CDATA[</item><item>]]></text></item>",
    b"<k:item n='%d'><item n='0'/><item n='1'><item n='2'/></item></k:item>",
    b"<item n='%d' k:kind='prefixed'><!-- <item/> --></item>",
    b"\n  ",
]
ROOT = b"<?xml version='1.0'?>\n<!DOCTYPE feed [<!-- <item n='-5'/> -->]>\n<feed xmlns:k='urn:k'>"


def document(choices):
    body = b"".join(PIECES[c] % i if b"%d" in PIECES[c] else PIECES[c]
                    for i, c in enumerate(choices))
    return ROOT + body + b"</feed>"


def test_decoys_nesting_and_root_prefixes():
    doc = document([0, 1, 2, 3, 4, 5, 6, 7, 8] * 20)
    whole = list(quorbin.iterparse(doc, item))
    assert len(whole) == 80 and all(record.n >= 0 for record in whole)
    assert any(record.kind == "prefixed" for record in whole)
    for parts in PARTS:
        assert through_spans(doc, item, "item", parts) == whole, parts
    # The first span starts after a byte-order mark, as the whole read does.
    marked = b"\xef\xbb\xbf" + doc
    assert through_spans(marked, item, "item", 7) == whole


@settings(max_examples=60, deadline=None)
@given(st.lists(st.integers(0, len(PIECES) - 1), min_size=1, max_size=40),
       st.integers(1, 80))
def test_any_document_through_any_number_of_spans(choices, parts):
    doc = document(choices)
    whole = list(quorbin.iterparse(doc, item))
    if not whole:
        with pytest.raises(ValueError, match="no element 'item' occurs"):
            quorbin.split_records(doc, "item", parts)
        return
    assert through_spans(doc, item, "item", parts) == whole


FEED = document([5, 8] * 30)


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: quorbin.split_records(FEED, "item", 0), "^parts must be at least 1$"),
        (lambda: quorbin.split_records(FEED, "absent", 3), "no element 'absent' occurs"),
        (lambda: quorbin.split_records(FEED[:FEED.rindex(b"</item>")], "item", 3), "ends inside a record"),
        (lambda: quorbin.split_records(b"<a><!-- ", "item", 3), "ends inside a comment that starts at byte 3"),
        (lambda: list(quorbin.iterparse_span(FEED + b" ", item, SPANS[1])), "document of %d bytes" % len(FEED)),
        (lambda: list(quorbin.iterparse_span(changed_at(SPANS[1].start + 9), item, SPANS[1])),
         "does not match this document"),
        (lambda: list(quorbin.iterparse_span(changed_at(100), item, SPANS[1])),
         "does not match this document"),
        (lambda: list(quorbin.iterparse_span(document([7, 8] * 30), item, SPANS[1])),
         "does not match this document|document of"),
        (lambda: list(quorbin.iterparse_span(FEED, item, SPANS[1]._replace(start=SPANS[1].start - 1))),
         "does not match this document"),
        (lambda: list(quorbin.iterparse_span(FEED, item, SPANS[1]._replace(parents=(5,)))),
         "does not match this document"),
    ],
)
def test_bad_input_is_a_clear_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


SPANS = quorbin.split_records(FEED, "item", 4)


def changed_at(offset):
    """FEED with one byte changed where a span's fingerprint looks: the head, or its ends."""
    return FEED[:offset] + (b"7" if FEED[offset:offset + 1] != b"7" else b"8") + FEED[offset + 1:]


def test_arguments_are_checked():
    with pytest.raises(TypeError, match="'source'"):
        quorbin.split_records("<feed/>", "item", 2)
    with pytest.raises(TypeError, match="'parts'"):
        quorbin.split_records(FEED, "item", 2.0)
    with pytest.raises(TypeError, match="'span'"):
        quorbin.iterparse_span(FEED, item, (0, len(FEED), (), len(FEED), 0))


def test_a_malformed_record_fails_with_the_usual_message_and_position():
    at = FEED.rindex(b"<text><![CDATA[")
    doc = FEED[:at] + b"<text></item>" + FEED[at + len(b"<text><![CDATA[</item><item>]]></text>"):]
    with pytest.raises(ValueError) as whole_error:
        list(quorbin.iterparse(doc, item))
    spans = quorbin.split_records(doc, "item", 3)  # the scan reads no record
    assert len(spans) == 3
    with pytest.raises(ValueError) as span_error:
        list(quorbin.iterparse_span(doc, item, spans[-1]))
    assert str(span_error.value) == str(whole_error.value)
    assert "line" in str(span_error.value)
