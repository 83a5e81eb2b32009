"""The ``quorbin`` command: XML to JSON and back, validation of files against an XSD file, and
Python classes generated from an XSD file.

Exit status: 0 when everything succeeded, 1 when an input could not be read or did not fit
(the library's message goes to standard error), 2 for a wrong command line.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence
from typing import BinaryIO, TextIO

import quorbin

__all__ = ["main"]

EXIT_OK = 0
EXIT_INVALID = 1
EXIT_USAGE = 2

_STDIN = "-"
# The library takes the indent as an unsigned 64-bit integer.
_INDENT_LIMIT = 2**64


def _indent(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: {text!r}") from None
    if not 0 <= value < _INDENT_LIMIT:
        raise argparse.ArgumentTypeError(f"must be between 0 and {_INDENT_LIMIT - 1}: {text}")
    return value


def _location(text: str) -> tuple[str, str]:
    # Split at the last "=": a namespace or URL may hold one, a file name seldom does.
    key, equals, path = text.rpartition("=")
    if not equals or not key or not path:
        raise argparse.ArgumentTypeError(f"expected NAMESPACE=FILE or URL=FILE: {text!r}")
    return key, path


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="quorbin",
        description="Translate XML to JSON and back, validate XML against an XSD file, and "
                    "generate Python classes from one.",
    )
    parser.add_argument("--version", action="version", version=f"quorbin {quorbin.version()}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def schema_options(command: argparse.ArgumentParser, required: bool, root: str = "") -> None:
        command.add_argument("--schema", metavar="FILE.xsd", required=required,
                             help="the XSD file that describes the document")
        command.add_argument("--root", metavar="NAME",
                             help="the root element or type to take from the schema" + root)
        command.add_argument("--location", metavar="NAME=FILE", type=_location, action="append",
                             help="a local FILE for imports of the namespace or URL NAME "
                                  "(repeatable); remote schemas are never fetched")

    def indent_option(command: argparse.ArgumentParser) -> None:
        command.add_argument("--indent", metavar="N", type=_indent,
                             help="indent by N spaces per level (default: compact)")

    def input_argument(command: argparse.ArgumentParser, kind: str) -> None:
        command.add_argument("file", metavar="FILE", nargs="?", default=_STDIN,
                             help=f"the {kind} input; - or nothing reads standard input")

    to_json = commands.add_parser("xml2json", help="translate an XML document to JSON")
    schema_options(to_json, required=False)
    indent_option(to_json)
    to_json.add_argument("--no-alias", action="store_true",
                         help="name JSON members after the fields, not the XML names")
    input_argument(to_json, "XML")

    to_xml = commands.add_parser("json2xml", help="translate a JSON document to XML")
    schema_options(to_xml, required=False,
                   root="; without a schema, the element that wraps a JSON value")
    indent_option(to_xml)
    input_argument(to_xml, "JSON")

    validate = commands.add_parser("validate", help="check XML files against an XSD file")
    schema_options(validate, required=True)
    validate.add_argument("files", metavar="FILE", nargs="+", help="the XML files to check")

    generate = commands.add_parser("generate", help="write Python classes for an XSD file")
    generate.add_argument("schema", metavar="SCHEMA.xsd", help="the XSD file")
    generate.add_argument("-o", "--output", metavar="FILE.py",
                          help="the module to write (default: standard output)")
    generate.add_argument("--location", "--locations", metavar="NAME=FILE", type=_location,
                          action="append", dest="location",
                          help="a local FILE for imports of the namespace or URL NAME "
                               "(repeatable); remote schemas are never fetched")
    return parser


def _read(path: str, stdin: BinaryIO) -> bytes:
    if path == _STDIN:
        return stdin.read()
    with open(path, "rb") as file:
        return file.read()


def _write(out: BinaryIO, data: bytes) -> None:
    out.write(data)
    # A final line break, so that a shell prompt does not follow the document on its line.
    if not data.endswith(b"\n"):
        out.write(b"\n")
    out.flush()


def _describe(error: OSError) -> str:
    return f"{error.strerror}: {error.filename}" if error.strerror and error.filename else str(error)


def _schema(args: argparse.Namespace) -> str | quorbin.XmlSchema | None:
    """The schema loaded once when that helps (locations given, or many files to check), else
    the path; a schema that fails to load stays a path, so that each use reports the failure."""
    if args.schema is None or not (args.location or len(getattr(args, "files", ())) > 1):
        return args.schema
    try:
        return quorbin.load_schema(args.schema, locations=dict(args.location or ()))
    except ValueError:
        if args.location:
            raise
        return args.schema


def _convert(args: argparse.Namespace, stdin: BinaryIO, stdout: BinaryIO, stderr: TextIO) -> int:
    try:
        source = _read(args.file, stdin)
    except OSError as error:
        print(f"quorbin: {_describe(error)}", file=stderr)
        return EXIT_INVALID
    try:
        schema = _schema(args)
        if args.command == "xml2json":
            result = quorbin.xml_to_json(source, schema_path=schema, root=args.root,
                                         indent=args.indent, by_alias=not args.no_alias)
        else:
            result = quorbin.json_to_xml(source, schema_path=schema, root=args.root,
                                         indent=args.indent)
    except ValueError as error:
        name = "<stdin>" if args.file == _STDIN else args.file
        print(f"quorbin: {name}: {error}", file=stderr)
        return EXIT_INVALID
    _write(stdout, result)
    return EXIT_OK


class _Progress:
    """One line on a terminal, rewritten in place: which file of how many is being read."""

    def __init__(self, stream: TextIO, total: int) -> None:
        self._stream = stream
        self._total = total
        self._width = 0
        # Only worth showing for several files, and only where a person is watching.
        self._shown = total > 1 and stream.isatty()

    def start(self, number: int, name: str) -> None:
        if self._shown:
            text = f"[{number}/{self._total}] {name}"
            self._stream.write("\r" + text.ljust(self._width))
            self._stream.flush()
            self._width = len(text)

    def clear(self) -> None:
        if self._shown and self._width:
            self._stream.write("\r" + " " * self._width + "\r")
            self._stream.flush()
            self._width = 0


def _validate(args: argparse.Namespace, stdout: TextIO, stderr: TextIO) -> int:
    progress = _Progress(stderr, len(args.files))
    failed = False
    try:
        schema = _schema(args)
    except ValueError as error:
        print(f"quorbin: {args.schema}: {error}", file=stderr)
        return EXIT_INVALID
    for number, path in enumerate(args.files, 1):
        progress.start(number, path)
        try:
            with open(path, "rb") as file:
                source = file.read()
            quorbin.validate(source, schema, root=args.root)
            outcome = "ok"
        except OSError as error:
            outcome, failed = _describe(error), True
        except quorbin.ValidationError as invalid:
            # One line per problem, as compilers write them, so that editors can jump there.
            progress.clear()
            for problem in invalid.errors:
                print(f"{path}:{problem.line}:{problem.column}: {problem.message}", file=stdout)
            stdout.flush()
            failed = True
            continue
        except ValueError as error:
            outcome, failed = str(error), True
        progress.clear()
        print(f"{path}: {outcome}", file=stdout, flush=True)
    return EXIT_INVALID if failed else EXIT_OK


def _generate(args: argparse.Namespace, stdout: TextIO, stderr: TextIO) -> int:
    try:
        schema = quorbin.load_schema(args.schema, locations=dict(args.location or ()))
        text = quorbin.generate_classes(schema)
    except ValueError as error:
        print(f"quorbin: {args.schema}: {error}", file=stderr)
        return EXIT_INVALID
    if args.output is None:
        stdout.write(text)
        stdout.flush()
        return EXIT_OK
    try:
        with open(args.output, "w", encoding="utf-8") as file:
            file.write(text)
    except OSError as error:
        print(f"quorbin: {_describe(error)}", file=stderr)
        return EXIT_INVALID
    return EXIT_OK


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line ``argv`` (default: the process's) and returns the exit status."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        # argparse exits 0 after --help or --version and 2 on a usage error.
        return stop.code if isinstance(stop.code, int) else EXIT_USAGE
    try:
        if args.command == "validate":
            return _validate(args, sys.stdout, sys.stderr)
        if args.command == "generate":
            return _generate(args, sys.stdout, sys.stderr)
        return _convert(args, sys.stdin.buffer, sys.stdout.buffer, sys.stderr)
    except BrokenPipeError:
        # The reader went away (as with `| head`): stop quietly, and keep the interpreter from
        # complaining again when it flushes standard output at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_INVALID
    except KeyboardInterrupt:
        return 130
