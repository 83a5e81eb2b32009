"""What every Python benchmark here shares: contenders interleaved round by round, medians."""

from __future__ import annotations

import gc
import statistics
import time
from typing import Callable


def interleaved_medians(contenders: dict[str, Callable[[], object]], rounds: int) -> dict[str, float]:
    """Runs each contender once per round, in turn, and returns the median seconds of each.

    Interleaving spreads drifts of the machine (other load, frequency) over every contender; a
    collection before each run keeps one contender's garbage off another's clock."""
    times: dict[str, list[float]] = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, run in contenders.items():
            gc.collect()
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}
