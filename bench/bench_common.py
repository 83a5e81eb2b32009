"""What every Python benchmark here shares: contenders interleaved round by round, medians."""

from __future__ import annotations

import gc
import random
import statistics
import time
from typing import Callable, Iterator, Sequence, TypeVar

T = TypeVar("T")


def settle_heap() -> None:
    """Before each timed run: a collection, then one allocation large enough that the C heap
    merges the blocks freed so far.

    glibc merges freed small blocks only at the next large allocation, so otherwise whoever runs
    next pays for them (a third of the validator's time after lxml freed its tree). The heap is
    not trimmed: memory handed back would cost the next run page faults it would not have had."""
    gc.collect()
    bytearray(1 << 16)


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
