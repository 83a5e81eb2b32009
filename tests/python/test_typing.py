"""The type information shipped with the package: a typed program passes mypy --strict, misuse
is caught on exactly the lines that misuse, and the stub matches the module at run time."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

TYPING_DIR = Path(__file__).resolve().parent.parent / "typing"


def mypy(tmp_path: Path, *args: str) -> subprocess.CompletedProcess[str]:
    # Run from a temporary directory so that the installed package, not the source tree, is
    # the one checked.
    command = [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
               "--cache-dir", str(tmp_path / "cache"), "--no-error-summary", *args]
    return subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=300)


def test_typed_example_checks_and_runs(tmp_path):
    example = TYPING_DIR / "example_typed.py"
    result = mypy(tmp_path, str(example))
    assert result.returncode == 0, result.stdout + result.stderr
    run = subprocess.run([sys.executable, str(example)], cwd=tmp_path, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr


def test_misuse_is_reported_on_each_marked_line(tmp_path):
    source = TYPING_DIR / "misuse.py"
    marked = {number for number, line in enumerate(source.read_text().splitlines(), 1)
              if line.endswith("# error")}
    result = mypy(tmp_path, str(source))
    reported = [int(m[1]) for m in re.finditer(r"misuse\.py:(\d+): error:", result.stdout)]
    assert sorted(reported) == sorted(marked), result.stdout


def test_revealed_types(tmp_path):
    program = tmp_path / "reveal.py"
    program.write_text(
        "import quorbin\n"
        "class Order: ...\n"
        "reveal_type(quorbin.deserialize(b'', Order))\n"
        "reveal_type(quorbin.deserialize_json(b'', Order))\n"
        "it = quorbin.iterparse(b'', Order)\n"
        "reveal_type(it)\n"
        "reveal_type(next(it))\n"
        "reveal_type(quorbin.serialize(Order()))\n"
        "reveal_type(quorbin.AnyElement().children)\n"
    )
    result = mypy(tmp_path, str(program))
    # Older mypy versions spell built-in types with their module.
    revealed = [text.replace("builtins.", "")
                for text in re.findall(r'Revealed type is "([^"]+)"', result.stdout)]
    assert revealed == [
        "reveal.Order",
        "reveal.Order",
        "quorbin._quorbin.XmlIterator[reveal.Order]",
        "reveal.Order",
        "bytes",
        "list[Any]",
    ], result.stdout


def test_stub_matches_the_module():
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "quorbin._quorbin", "--ignore-missing-stub"],
        capture_output=True, text=True, timeout=300, cwd=TYPING_DIR,
    )
    assert result.returncode == 0, result.stdout + result.stderr
