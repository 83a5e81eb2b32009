"""Scaling out over processes: many files, or one large file split at record boundaries.

Every quorbin call holds the interpreter lock, so threads do not run two calls at once; separate
processes do. This example times the same work serially and in a process pool:

    python examples/parallel.py --mode files [--files K] [--records N] [--workers W]
    python examples/parallel.py --mode split [--records N] [--workers W]

"files" parses K separate documents, one per task. "split" cuts one large <feed> into byte
ranges that start at a <line> record, and each worker reads its own range from the file, so no
document bytes travel between processes; only the small summaries come back.
"""

from __future__ import annotations

import argparse
import os
import tempfile
import time
from collections import Counter
from collections.abc import Callable, Iterable
from concurrent.futures import ProcessPoolExecutor
from decimal import Decimal
from pathlib import Path

from streaming import generate, summarise

Summary = tuple[int, Decimal, Counter[str]]
RECORD_START = b"<line "


def summarise_file(path: Path) -> Summary:
    return summarise(path.read_bytes())


def summarise_range(path: Path, start: int, end: int) -> Summary:
    with path.open("rb") as file:
        file.seek(start)
        records = file.read(end - start)
    # The records are siblings, so any run of whole records under a made-up root is a document.
    return summarise(b"<chunk>" + records + b"</chunk>")


def record_ranges(path: Path, pieces: int) -> list[tuple[int, int]]:
    """Cuts the file into about `pieces` byte ranges, each from one record start to the next
    range's. Assumes records do not nest and that RECORD_START appears only as a record's tag
    (no comments or CDATA holding it): true of generated feeds like this one."""
    size = os.path.getsize(path)
    with path.open("rb") as file:
        data = file.read(1 << 16)
        first = data.find(RECORD_START)
        if first < 0:
            return []
        bounds = [first]
        for piece in range(1, pieces):
            file.seek(max(size * piece // pieces, bounds[-1] + 1))
            window = file.read(1 << 16)
            found = window.find(RECORD_START)
            if found >= 0:
                bounds.append(file.tell() - len(window) + found)
        # The last range stops before the closing tag of the root element.
        tail = max(0, size - 4096)
        file.seek(tail)
        end = tail + file.read().rfind(b"</")
    bounds = sorted(set(bounds))
    return list(zip(bounds, bounds[1:] + [end]))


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
            # A few ranges per worker even out ranges that take longer than others.
            starts, ends = zip(*record_ranges(path, args.workers * 4))

            def serial() -> Summary:
                return summarise_file(path)

            def parallel() -> Summary:
                return merge(pool.map(summarise_range, [path] * len(starts), starts, ends))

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
