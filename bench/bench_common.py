"""What every Python benchmark here shares: contenders interleaved round by round, medians."""

from __future__ import annotations

import ctypes
import ctypes.util
import gc
import random
import statistics
import time
from typing import Callable, Iterator, Sequence, TypeVar

T = TypeVar("T")


def _heap_trimmer() -> Callable[[], object]:
    try:
        return ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6").malloc_trim
    except (OSError, AttributeError):  # not glibc: nothing to trim
        return lambda *_: 0


_malloc_trim = _heap_trimmer()


def settle_heap() -> None:
    """Before each timed run: a collection, and the C heap's freed blocks merged and handed back.

    glibc merges the blocks freed by one contender at the next large allocation, so without the
    trim whoever runs next pays for them (a third of the validator's time after lxml freed its
    tree)."""
    gc.collect()
    _malloc_trim(0)


def rounds_in_varied_order(contenders: Sequence[T], rounds: int) -> Iterator[list[T]]:
    """The contenders of each round, in an order of its own (the same in every run).

    A contender's time depends on the one before it: what that one left in memory and caches
    (quorbin.deserialize measured 0.27 s after the floor and 0.40-0.50 s after lxml's
    validation, with as many page faults). A fixed order would give each contender the same
    predecessor in every round."""
    order = list(contenders)
    shuffle = random.Random(len(order)).shuffle
    for _ in range(rounds):
        shuffle(order)
        yield list(order)


def interleaved_medians(contenders: dict[str, Callable[[], object]], rounds: int) -> dict[str, float]:
    """Runs each contender once per round, in turn, and returns the median seconds of each.

    Interleaving spreads drifts of the machine (other load, frequency) over every contender; a
    settled heap before each run keeps one contender's garbage off another's clock."""
    times: dict[str, list[float]] = {name: [] for name in contenders}
    for order in rounds_in_varied_order(list(contenders.items()), rounds):
        for name, run in order:
            settle_heap()
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}
