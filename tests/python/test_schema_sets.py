"""Schema sets spread over several files, and load_schema: includes, redefines and imports are
followed to local files only, the XML namespace is built in, and locations maps the rest."""

from __future__ import annotations

import json
import os
import threading
from pathlib import Path
from types import MappingProxyType

import pytest

import quorbin

SET = Path(__file__).parent / "schema_set"
ORDER = str(SET / "order.xsd")
CATALOGUE = str(SET / "catalogue.xsd")
XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'


def order_xml(quantity: str = "2", note: str = "by the door") -> bytes:
    return (
        '<o:order xmlns:o="urn:order" xmlns:p="urn:party" xml:lang="en">'
        "<p:party><p:name>Ada</p:name></p:party>"
        f"<o:item><o:sku>A-1</o:sku><o:quantity>{quantity}</o:quantity></o:item>"
        f"<o:note>{note}</o:note></o:order>"
    ).encode()


ORDER_JSON = {"item": [{"quantity": "2", "sku": "A-1"}], "lang": "en", "note": "by the door",
              "party": {"name": "Ada"}}


def convert(schema, source: bytes, root: str | None = None) -> dict:
    return json.loads(quorbin.xml_to_json(source, schema_path=schema, root=root))


@pytest.mark.parametrize("by", ["path", "load_schema"])
def test_a_schema_set_reads_and_checks_through_every_file(by):
    schema = ORDER if by == "path" else quorbin.load_schema(ORDER)
    assert convert(schema, order_xml(), "order") == ORDER_JSON
    # A facet from the redefined file, and one from the chameleon include.
    for source, text in [(order_xml(quantity="100"), "100"),
                         (order_xml(note="a note of some length"), "a note of some length")]:
        with pytest.raises(ValueError, match=text):
            convert(schema, source, "order")
    back = quorbin.json_to_xml(json.dumps(ORDER_JSON).encode(), schema_path=schema, root="order")
    assert convert(schema, back, "order") == ORDER_JSON


@pytest.mark.parametrize(
    ("locations", "outcome"),
    [
        (None, r"^Failed to parse schema: Resolution error: Unresolved type \{urn:remote\}Code"),
        ({"urn:remote": str(SET / "remote" / "code.xsd")}, "ABC"),
        ({"https://example.com/schemas/code.xsd": SET / "remote" / "code.xsd"}, "ABC"),
        (MappingProxyType({"urn:remote": str(SET / "remote" / "code.xsd")}), "ABC"),
        ({"urn:remote": str(SET / "remote" / "absent.xsd")},
         r"^Failed to parse schema: I/O error: No such file or directory \(in .*absent.xsd\)$"),
    ],
    ids=["remote-not-fetched", "by-namespace", "by-url", "any-mapping", "mapped-file-missing"],
)
def test_locations_map_remote_imports_to_local_files(locations, outcome):
    if outcome != "ABC":
        with pytest.raises(ValueError, match=outcome):
            quorbin.load_schema(CATALOGUE, locations=locations)
        return
    schema = quorbin.load_schema(CATALOGUE, locations=locations)
    assert convert(schema, b"<entry>ABC</entry>") == {"value": "ABC"}
    with pytest.raises(ValueError, match="abc"):
        convert(schema, b"<entry>abc</entry>")


def write_set(directory: Path, files: dict[str, str | bytes]) -> str:
    """Writes the documents (bodies of xs:schema, or raw bytes) and returns the path of the
    first."""
    for name, text in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(text, bytes):
            path.write_bytes(text)
        else:
            path.write_text(f"<xs:schema {XS}>{text}</xs:schema>")
    return str(directory / next(iter(files)))


# Each case: the documents of a set (the first is loaded), and the JSON of <r>1</r> or the
# start of the error.
SET_CASES = {
    "remote-include-skipped": (
        {"top.xsd": "<xs:include schemaLocation='http://127.0.0.1/none.xsd'/>"
                    "<xs:redefine schemaLocation='ftp://example.com/x.xsd'/>"
                    "<xs:import namespace='urn:x' schemaLocation='urn:x:y'/>"
                    "<xs:element name='r' type='xs:int'/>"},
        {"value": 1}),
    "file-url": (
        {"top.xsd": "<xs:include schemaLocation='file:{dir}/sub%20dir/part.xsd'/>",
         "sub dir/part.xsd": "<xs:element name='r' type='xs:int'/>"},
        {"value": 1}),
    "self-include": (
        {"top.xsd": "<xs:include schemaLocation='top.xsd'/><xs:element name='r' type='xs:int'/>"},
        {"value": 1}),
    "xml-namespace-built-in": (
        {"top.xsd": "<xs:import namespace='http://www.w3.org/XML/1998/namespace'/>"
                    "<xs:element name='r'><xs:complexType><xs:simpleContent>"
                    "<xs:extension base='xs:int'><xs:attribute ref='xml:space'/>"
                    "</xs:extension></xs:simpleContent></xs:complexType></xs:element>"},
        {"value": 1}),
    "missing-include": (
        {"top.xsd": "<xs:include schemaLocation='gone.xsd'/>"},
        "Failed to parse schema: Resolution error: included schema not found: {dir}/gone.xsd"),
    "error-names-its-file": (
        {"top.xsd": "<xs:include schemaLocation='a.xsd'/>",
         "a.xsd": "<xs:include schemaLocation='b.xsd'/>",
         "b.xsd": "\n\n<xs:element name='r' type='xs:nope'/>"},
        "Failed to parse schema: Resolution error: Unknown built-in type xs:nope at line 3 "
        "(in {dir}/b.xsd)"),
    "missing-include-inside": (
        {"top.xsd": "<xs:include schemaLocation='a.xsd'/>",
         "a.xsd": "<xs:include schemaLocation='gone.xsd'/>"},
        "Failed to parse schema: Resolution error: included schema not found: {dir}/gone.xsd "
        "(in {dir}/a.xsd)"),
    "include-is-a-directory": (
        {"top.xsd": "<xs:include schemaLocation='sub'/>", "sub/x.xsd": ""},
        "Failed to parse schema: I/O error: Is a directory (in {dir}/sub)"),
    "include-not-utf8": (
        {"top.xsd": "<xs:include schemaLocation='bad.xsd'/>", "bad.xsd": b"<xs:schema \xff/>"},
        "Failed to parse schema: I/O error: stream did not contain valid UTF-8"),
    "unresolved-type-inside": (
        {"top.xsd": "<xs:include schemaLocation='a.xsd'/><xs:element name='r' type='xs:int'/>",
         "a.xsd": "\n<xs:element name='q' type='Missing'/>"},
        "Failed to parse schema: Resolution error: Unresolved type Missing at line 2 "
        "(in {dir}/a.xsd)"),
    "unknown-prefix-inside": (
        {"top.xsd": "<xs:import namespace='urn:a' schemaLocation='a.xsd'/>",
         "a.xsd": "<xs:element name='r' type='q:t'/>"},
        "Failed to parse schema: Resolution error: Undeclared QName prefix q in q:t at line 1 "
        "(in {dir}/a.xsd)"),
}


@pytest.mark.parametrize(("files", "outcome"), SET_CASES.values(), ids=SET_CASES.keys())
def test_schema_set_outcomes(tmp_path, files, outcome):
    files = {name: text if isinstance(text, bytes) else text.replace("{dir}", str(tmp_path))
             for name, text in files.items()}
    top = write_set(tmp_path, files)
    if isinstance(outcome, dict):
        assert convert(top, b"<r>1</r>") == outcome
        assert convert(quorbin.load_schema(top), b"<r>1</r>") == outcome
        return
    expected = outcome.replace("{dir}", str(tmp_path))
    for attempt in (lambda: convert(top, b"<r>1</r>"), lambda: quorbin.load_schema(top)):
        with pytest.raises(ValueError) as raised:
            attempt()
        assert str(raised.value).startswith(expected), str(raised.value)


def test_sets_too_deep_or_too_large_are_refused(tmp_path):
    chain = {f"d{i}.xsd": f"<xs:include schemaLocation='d{i + 1}.xsd'/>" for i in range(70)}
    with pytest.raises(ValueError, match=r"includes and imports nested more than 64 deep"):
        quorbin.load_schema(write_set(tmp_path / "deep", chain))
    wide = {"top.xsd": "".join(f"<xs:include schemaLocation='w{i}.xsd'/>" for i in range(1001))}
    wide.update({f"w{i}.xsd": "" for i in range(1001)})
    with pytest.raises(ValueError, match=r"schema set of more than 1000 documents"):
        quorbin.load_schema(write_set(tmp_path / "wide", wide))


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_a_fifo_or_device_is_not_read(tmp_path):
    os.mkfifo(tmp_path / "pipe.xsd")
    for location in (str(tmp_path / "pipe.xsd"), "/dev/zero"):
        top = write_set(tmp_path, {"top.xsd": f"<xs:include schemaLocation='{location}'/>"})
        with pytest.raises(ValueError, match="Not a regular file"):
            quorbin.load_schema(top)
        with pytest.raises(ValueError, match="^Failed to read schema file: Not a regular file"):
            quorbin.load_schema(location)


def test_load_schema_object():
    schema = quorbin.load_schema(Path(ORDER))
    assert isinstance(schema, quorbin.XmlSchema)
    assert schema.path == ORDER
    assert schema.target_namespace == "urn:order"
    assert "{urn:order}order" in schema.elements and "{urn:party}party" in schema.elements
    assert repr(schema).startswith(f"<XmlSchema {ORDER!r} target_namespace='urn:order' "
                                   f"elements={len(schema.elements)} types=")
    # Each root is built once and kept; any root of the set may be asked for.
    assert convert(schema, order_xml(), "order") == convert(schema, order_xml(), "order")
    assert convert(schema, b'<p:name xmlns:p="urn:party">Bo</p:name>', "Name") == {"value": "Bo"}
    with pytest.raises(ValueError, match="^Failed to build schema from IR: .*'nothing'"):
        convert(schema, order_xml(), "nothing")
    with pytest.raises(AttributeError):
        schema.path = "x"
    with pytest.raises(TypeError):
        type(schema)()


class Changing(dict):
    """A mapping whose path empties it while it is read."""

    def __init__(self):
        super().__init__(a=self, b=self)

    def __fspath__(self):
        self.clear()
        return 1  # not a str


@pytest.mark.parametrize(
    ("call", "error"),
    [
        (lambda: quorbin.load_schema(ORDER, {}), TypeError),
        (lambda: quorbin.load_schema(ORDER.encode()), TypeError),
        (lambda: quorbin.load_schema(ORDER, locations=[("a", "b")]), TypeError),
        (lambda: quorbin.load_schema(ORDER, locations=Changing()), TypeError),
        (lambda: quorbin.load_schema(ORDER, locations={1: "b"}), TypeError),
        (lambda: quorbin.load_schema(ORDER, locations={"a": 1}), TypeError),
        (lambda: quorbin.load_schema(ORDER + "\0"), ValueError),
        (lambda: quorbin.load_schema(ORDER, locations={"a": "b\0"}), ValueError),
        (lambda: quorbin.xml_to_json(b"<a/>", schema_path=Path(ORDER)), TypeError),
    ],
)
def test_load_schema_arguments(call, error):
    with pytest.raises(error):
        call()


def test_a_class_wins_over_an_xml_schema():
    from dataclasses import dataclass

    @dataclass
    class Doc:
        v: int = 0

    schema = quorbin.load_schema(ORDER)
    assert quorbin.xml_to_json(b"<Doc><v>1</v></Doc>", Doc, schema_path=schema) == b'{"v":1}'


def test_threads_share_one_xml_schema():
    schema = quorbin.load_schema(ORDER)
    expected = convert(schema, order_xml(), "order")
    failures = []

    def work():
        try:
            for _ in range(200):
                assert convert(schema, order_xml(), "order") == expected
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
