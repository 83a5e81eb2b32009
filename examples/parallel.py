"""Scaling out over processes: many files, or one large file split at record boundaries.

This example times the same work serially and in a process pool, with nothing but the standard
library and quorbin:

    python examples/parallel.py --mode files [--files K] [--records N] [--workers W]
    python examples/parallel.py --mode split [--records N] [--workers W]

"files" parses K separate documents, one per task. "split" cuts one large <feed> with
quorbin.split_records into spans that start at a <line> record; each worker memory-maps the file
and reads its own span with quorbin.iterparse_span, so no document bytes travel between
processes: only paths, spans and the small summaries.
"""

from __future__ import annotations

import argparse
import mmap
import os
import tempfile
import time
from collections import Counter
from collections.abc import Callable, Iterable
from concurrent.futures import ProcessPoolExecutor
from decimal import Decimal
from pathlib import Path

import quorbin
from streaming import Line, generate, summarise

Summary = tuple[int, Decimal, Counter[str]]


def summarise_file(path: Path) -> Summary:
    return summarise(path.read_bytes())


def summarise_span(path: Path, span: quorbin.RecordSpan) -> Summary:
    count, total, by_product = 0, Decimal(0), Counter[str]()
    with path.open("rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        lines = quorbin.iterparse_span(mapped, Line, span, tag="line")
        for line in lines:
            count += 1
            total += line.amount
            by_product[line.sku[:3]] += line.quantity
        del lines  # the map cannot close while the iterator holds it
    return count, total, by_product


def spans_of(path: Path, pieces: int) -> list[quorbin.RecordSpan]:
    with path.open("rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        return quorbin.split_records(mapped, "line", pieces)


def merge(parts: Iterable[Summary]) -> Summary:
    count, total, by_product = 0, Decimal(0), Counter[str]()
    for part_count, part_total, part_products in parts:
        count += part_count
        total += part_total
        by_product.update(part_products)
    return count, total, by_product


def timed(run: Callable[[], Summary]) -> tuple[float, Summary]:
    started = time.perf_counter()
    result = run()
    return time.perf_counter() - started, result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mode", choices=["files", "split"], default="split")
    parser.add_argument("--records", type=int, default=400_000, help="records in all")
    parser.add_argument("--files", type=int, default=16, help="documents in files mode")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch, \
            ProcessPoolExecutor(max_workers=args.workers) as pool:
        if args.mode == "files":
            paths = [Path(scratch) / f"feed{n:03d}.xml" for n in range(args.files)]
            for seed, path in enumerate(paths):
                generate(path, args.records // args.files, seed)

            def serial() -> Summary:
                return merge(map(summarise_file, paths))

            def parallel() -> Summary:
                return merge(pool.map(summarise_file, paths))
        else:
            path = Path(scratch) / "feed.xml"
            generate(path, args.records)

            def serial() -> Summary:
                return summarise_file(path)

            def parallel() -> Summary:
                # A few spans per worker even out spans that take longer than others.
                spans = spans_of(path, args.workers * 4)
                return merge(pool.map(summarise_span, [path] * len(spans), spans))

        # Start the workers before timing, so process start-up is not counted.
        list(pool.map(abs, range(args.workers)))
        serial_time, expected = timed(serial)
        parallel_time, result = timed(parallel)

    assert result == expected, "the pool must find exactly what the serial run finds"
    count, total, _ = result
    print(f"mode {args.mode}: {count} records, total {total}, {args.workers} workers")
    print(f"serial   {serial_time:.2f} s")
    print(f"parallel {parallel_time:.2f} s  (speed-up {serial_time / parallel_time:.2f}x)")


if __name__ == "__main__":
    main()
