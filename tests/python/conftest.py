"""Shared pytest settings for the Python suite."""

from __future__ import annotations

import pytest


def pytest_configure(config):
    # The leak, thread and hostile-input checks take seconds rather than milliseconds. They run in
    # the default suite; `-m "not slow"` leaves them out, `-m slow` runs only them.
    config.addinivalue_line("markers", "slow: long-running reliability checks (leaks, threads, hostile inputs)")


@pytest.fixture
def schema_file(tmp_path):
    """Writes a schema text to a file of the test's own directory and gives its path."""

    def write(text: str, name: str = "schema.xsd") -> str:
        path = tmp_path / name
        path.write_text(text, encoding="utf-8")
        return str(path)

    return write
