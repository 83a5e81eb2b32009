"""The quorbin command, run as `python -m quorbin` in a child process."""

from __future__ import annotations

import os
import re
import pty
import subprocess
import sys

import pytest

import quorbin

SCHEMA = """<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="name" type="xs:string"/>
        <xs:element name="itemCount" type="xs:int"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
"""
GOOD = b"<order><name>pens</name><itemCount>3</itemCount></order>"
BAD = b"<order><name>pens</name><itemCount>three</itemCount></order>"


def run(*args, stdin=b"", cwd=None):
    return subprocess.run([sys.executable, "-m", "quorbin", *map(str, args)], input=stdin,
                          capture_output=True, cwd=cwd, timeout=120)


@pytest.fixture
def files(tmp_path):
    (tmp_path / "order.xsd").write_text(SCHEMA)
    (tmp_path / "good.xml").write_bytes(GOOD)
    (tmp_path / "bad.xml").write_bytes(BAD)
    return tmp_path


# ---- without a schema ----------------------------------------------------------------------


@pytest.mark.parametrize(
    ("args", "stdin", "expected"),
    [
        (["xml2json"], b'<r a="1">x</r>', b'{"r":{"@a":1,"value":"x"}}\n'),
        (["xml2json", "-"], b"<r>1</r>", b'{"r":1}\n'),
        (["xml2json", "--indent", "2"], b"<r><b>1</b></r>", b'{\n  "r": {\n    "b": 1\n  }\n}\n'),
        (["json2xml"], b'{"a":1,"b":2}', b"<root><a>1</a><b>2</b></root>\n"),
        (["json2xml", "--root", "r"], b'{"a":1}', b"<r><a>1</a></r>\n"),
        (["json2xml", "--indent", "2"], b'{"a":{"b":1}}', b"\n<a>\n  <b>1</b>\n</a>\n"),
    ],
)
def test_schemaless_conversions(args, stdin, expected):
    result = run(*args, stdin=stdin)
    assert (result.returncode, result.stdout, result.stderr) == (0, expected, b"")


def test_reads_a_file_and_matches_the_library(tmp_path):
    document = b"<feed><item id='1'>a</item><item id='2'>b</item></feed>"
    (tmp_path / "feed.xml").write_bytes(document)
    result = run("xml2json", tmp_path / "feed.xml")
    assert result.returncode == 0
    assert result.stdout == quorbin.xml_to_json(document) + b"\n"


@pytest.mark.parametrize(
    ("args", "stdin", "message"),
    [
        (["xml2json"], b"", b"quorbin: <stdin>: Schema error: Empty XML input\n"),
        (["xml2json"], b"<a><b></a>", b"quorbin: <stdin>: XML reader error at position "),
        (["json2xml"], b'{"a":', b"quorbin: <stdin>: Serialization error: Invalid JSON: "),
        (["xml2json", "missing.xml"], b"", b"quorbin: No such file or directory: missing.xml\n"),
    ],
)
def test_invalid_input_exits_1_with_the_message(tmp_path, args, stdin, message):
    result = run(*args, stdin=stdin, cwd=tmp_path)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.startswith(message)


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["convert"],
        ["xml2json", "--indent", "-1"],
        ["xml2json", "--indent", "two"],
        ["xml2json", "--indent", str(2**64)],
        ["json2xml", "--no-alias"],
        ["xml2json", "a.xml", "b.xml"],
        ["validate", "a.xml"],  # --schema is required
        ["validate", "--schema", "s.xsd"],  # and at least one file
    ],
)
def test_usage_errors_exit_2(args):
    result = run(*args)
    assert (result.returncode, result.stdout) == (2, b"")
    assert b"usage: quorbin" in result.stderr


def test_version_and_help():
    assert run("--version").stdout == f"quorbin {quorbin.version()}\n".encode()
    for command in ("xml2json", "json2xml", "validate"):
        result = run(command, "--help")
        assert result.returncode == 0 and b"--schema" in result.stdout


def test_progress_is_shown_only_on_a_terminal(tmp_path):
    args = ["validate", "--schema", "s.xsd", "one.xml", "two.xml"]
    piped = run(*args, cwd=tmp_path)
    assert piped.stderr == b""
    assert piped.stdout.decode().splitlines() == [
        "one.xml: No such file or directory: one.xml",
        "two.xml: No such file or directory: two.xml",
    ]
    leader, follower = pty.openpty()
    with subprocess.Popen([sys.executable, "-m", "quorbin", *args], cwd=tmp_path,
                          stdout=subprocess.PIPE, stderr=follower) as child:
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal is closed once the child is gone
                break
            if not chunk:
                break
            shown += chunk
        out = child.stdout.read()
    os.close(leader)
    assert child.returncode == 1 and out == piped.stdout
    assert b"[1/2] one.xml" in shown and b"[2/2] two.xml" in shown
    assert shown.endswith(b"\r")  # the line is cleared at the end


# ---- with a schema file --------------------------------------------------------------------


def test_xml2json_with_a_schema(files):
    result = run("xml2json", "--schema", files / "order.xsd", files / "good.xml")
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout == b'{"itemCount":3,"name":"pens"}\n'
    result = run("xml2json", "--schema", files / "order.xsd", "--no-alias", "--indent", "1",
                 stdin=GOOD)
    assert result.stdout == b'{\n "item_count": 3,\n "name": "pens"\n}\n'


def test_json2xml_with_a_schema(files):
    result = run("json2xml", "--schema", files / "order.xsd", "--root", "order",
                 stdin=b'{"name": "pens", "itemCount": "3"}')
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout == GOOD + b"\n"


def test_xml2json_refuses_what_the_schema_refuses(files):
    result = run("xml2json", "--schema", files / "order.xsd", files / "bad.xml")
    assert (result.returncode, result.stdout) == (1, b"")
    assert b"bad.xml: Scalar parse error for field " in result.stderr
    assert b"got 'three'" in result.stderr


def test_validate_reports_every_file(files):
    result = run("validate", "--schema", "order.xsd", "good.xml", "bad.xml", "none.xml",
                 cwd=files)
    lines = result.stdout.decode().splitlines()
    assert result.returncode == 1 and result.stderr == b""
    assert lines[0] == "good.xml: ok"
    assert re.fullmatch(r"bad\.xml:\d+:\d+: .*", lines[1])
    assert lines[2] == "none.xml: No such file or directory: none.xml"
    assert run("validate", "--schema", "order.xsd", "good.xml", "good.xml",
               cwd=files).stdout == b"good.xml: ok\ngood.xml: ok\n"


@pytest.mark.parametrize(
    ("schema", "message"),
    [
        (None, "Failed to read schema file: "),
        ("<xs:schema", "Failed to parse schema: "),
    ],
)
def test_validate_with_an_unusable_schema(files, schema, message):
    if schema is not None:
        (files / "broken.xsd").write_text(schema)
    result = run("validate", "--schema", "broken.xsd", "good.xml", cwd=files)
    assert result.returncode == 1
    assert result.stdout.decode().startswith(f"good.xml: {message}")


def test_location_maps_a_remote_import(files):
    (files / "types.xsd").write_text(
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:t">'
        '<xs:simpleType name="Count"><xs:restriction base="xs:int"/></xs:simpleType></xs:schema>')
    (files / "main.xsd").write_text(
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:t">'
        '<xs:import namespace="urn:t" schemaLocation="http://example.com/t.xsd"/>'
        '<xs:element name="n" type="t:Count"/></xs:schema>')
    (files / "n.xml").write_bytes(b"<n>4</n>")
    for key in ("urn:t", "http://example.com/t.xsd"):
        result = run("xml2json", "--schema", "main.xsd", "--location", f"{key}=types.xsd",
                     "n.xml", cwd=files)
        assert (result.returncode, result.stdout) == (0, b'{"value":4}\n'), result.stderr
        result = run("validate", "--schema", "main.xsd", "--location", f"{key}=types.xsd",
                     "n.xml", "n.xml", cwd=files)
        assert (result.returncode, result.stdout) == (0, b"n.xml: ok\nn.xml: ok\n")
    result = run("validate", "--schema", "main.xsd", "n.xml", cwd=files)
    assert result.returncode == 1 and b"Unresolved type {urn:t}Count" in result.stdout
    assert run("xml2json", "--schema", "main.xsd", "--location", "no-equals", "n.xml",
               cwd=files).returncode == 2
