"""Shared pytest settings for the Python suite."""

from __future__ import annotations


def pytest_configure(config):
    # The leak, thread and hostile-input checks take seconds rather than milliseconds. They run in
    # the default suite; `-m "not slow"` leaves them out, `-m slow` runs only them.
    config.addinivalue_line("markers", "slow: long-running reliability checks (leaks, threads, hostile inputs)")
