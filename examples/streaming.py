"""Streaming a large document record by record with iterparse.

Writes a purchase-order feed with many <line> records to a temporary file (or reads the one
given), then walks it one Line at a time: only the current record is ever built as objects.

    python examples/streaming.py [--records N] [FILE.xml]
"""

from __future__ import annotations

import argparse
import os
import random
import tempfile
import time
from collections import Counter
from decimal import Decimal
from pathlib import Path

import quorbin
from purchase_order import Line


def generate(path: Path, records: int, seed: int = 7) -> None:
    """A <feed> of `records` order lines, written in blocks so memory stays small."""
    rng = random.Random(seed)
    products = [("PEN", "Fountain pen"), ("INK", "Blue ink"), ("PAD", "Writing pad & cover")]
    with path.open("wb") as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<feed>\n')
        block = []
        for number in range(records):
            code, text = rng.choice(products)
            block.append(
                f'  <line sku="{code}-{number % 10000:04d}"><description>{text.replace("&", "&amp;")}'
                f"</description><quantity>{rng.randint(1, 20)}</quantity>"
                f"<unitPrice>{rng.randint(50, 9999) / 100:.2f}</unitPrice></line>\n"
            )
            if len(block) == 10_000:
                out.write("".join(block).encode())
                block.clear()
        out.write("".join(block).encode())
        out.write(b"</feed>\n")


def summarise(source: bytes) -> tuple[int, Decimal, Counter[str]]:
    count, total, by_product = 0, Decimal(0), Counter[str]()
    for line in quorbin.iterparse(source, Line, tag="line"):
        count += 1
        total += line.amount
        by_product[line.sku[:3]] += line.quantity
    return count, total, by_product


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=200_000)
    parser.add_argument("file", nargs="?", type=Path)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        path = args.file
        if path is None:
            path = Path(scratch) / "feed.xml"
            generate(path, args.records)
        size = os.path.getsize(path)
        started = time.perf_counter()
        count, total, by_product = summarise(path.read_bytes())
        elapsed = time.perf_counter() - started
    print(f"{count} lines, {size / 1e6:.1f} MB, total {total}")
    print("quantities:", dict(sorted(by_product.items())))
    print(f"{elapsed:.2f} s: {count / max(elapsed, 1e-9):,.0f} records/s, "
          f"{size / 1e6 / max(elapsed, 1e-9):.0f} MB/s")


if __name__ == "__main__":
    main()
