"""An XSD-driven XML-to-JSON converter: every document is checked against the schema while it
is translated, and comes out with typed JSON values (numbers, booleans, lists).

    python examples/xsd_to_json.py SCHEMA.xsd FILE.xml... [--root NAME] [--indent N] [--out DIR]

Without --out each document's JSON is printed; with it, FILE.xml becomes DIR/FILE.json. Files
that do not fit the schema are reported and skipped; the exit status is 1 if any did not fit.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import quorbin


def convert(schema: quorbin.XmlSchema, document: Path, root: str | None,
            indent: int | None) -> bytes:
    return quorbin.xml_to_json(document.read_bytes(), schema_path=schema, root=root,
                               indent=indent)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("schema", type=Path)
    parser.add_argument("documents", type=Path, nargs="+")
    parser.add_argument("--root", help="the root element, when the schema declares several")
    parser.add_argument("--indent", type=int)
    parser.add_argument("--out", type=Path, help="write FILE.json files here")
    args = parser.parse_args()

    # Loaded once, with the files it includes and imports, for all the documents.
    try:
        schema = quorbin.load_schema(args.schema)
    except ValueError as error:
        print(f"{args.schema}: {error}", file=sys.stderr)
        return 1
    failures = 0
    for document in args.documents:
        try:
            json = convert(schema, document, args.root, args.indent)
        except (OSError, ValueError) as error:
            print(f"{document}: {error}", file=sys.stderr)
            failures += 1
            continue
        if args.out is None:
            print(json.decode())
        else:
            args.out.mkdir(parents=True, exist_ok=True)
            (args.out / document.with_suffix(".json").name).write_bytes(json)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
