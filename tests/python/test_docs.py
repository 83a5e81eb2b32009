"""The documentation runs: every ```python block of the README and docs/*.md, in order, one
module per file (blocks of a file share their names), and the example programs."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import tempfile
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent.parent
EXAMPLES = ROOT / "examples"
# The info string must be exactly "python": "python no-run" and other languages are shown only.
BLOCK = re.compile(r"^```python[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)


def python_blocks(text: str) -> list[tuple[int, str]]:
    return [(text.count("\n", 0, m.start()) + 2, m[1]) for m in BLOCK.finditer(text)]


# Only pages that have runnable blocks.
PAGES = [page for page in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
         if python_blocks(page.read_text())]


def test_the_extractor_keeps_only_runnable_blocks():
    text = "a\n```python\nx = 1\n```\n```python no-run\nboom\n```\n```sh\nls\n```\n```python\ny = x\n```\n"
    assert python_blocks(text) == [(3, "x = 1\n"), (12, "y = x\n")]


@pytest.mark.parametrize("page", PAGES, ids=lambda page: page.relative_to(ROOT).as_posix())
def test_page_blocks_run(page, tmp_path, monkeypatch):
    blocks = python_blocks(page.read_text())
    # A real module, so that dataclasses, type hints and mixed-content type names that look up
    # the defining module find it.
    name = "docs_" + re.sub(r"\W", "_", page.stem)
    module = types.ModuleType(name)
    module.__file__ = str(tmp_path / f"{name}.py")
    monkeypatch.setitem(sys.modules, name, module)
    monkeypatch.chdir(tmp_path)  # blocks that write files write them here
    for line, code in blocks:
        compiled = compile("\n" * (line - 1) + code, str(page), "exec")
        exec(compiled, module.__dict__)


def run_example(*args: str, timeout: float = 300) -> str:
    result = subprocess.run([sys.executable, *args], cwd=tempfile.gettempdir(), timeout=timeout,
                            capture_output=True, text=True, env={**os.environ, "PYTHONPATH": ""})
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_quickstart_example():
    assert "order 42 for Ada & Co.: 2 lines, total 139.0" in run_example(str(EXAMPLES / "quickstart.py"))


def test_purchase_order_example():
    out = run_example(str(EXAMPLES / "purchase_order.py"))
    assert "order 1042 placed 2024-03-18 by Ada & Co. (shipped)" in out
    assert "total 65.00" in out
    assert out.count("refused:") == 4


def test_streaming_example():
    out = run_example(str(EXAMPLES / "streaming.py"), "--records", "2000")
    assert out.startswith("2000 lines, ")


@pytest.mark.parametrize("mode", ["files", "split"])
def test_parallel_example_finds_what_the_serial_run_finds(mode):
    out = run_example(str(EXAMPLES / "parallel.py"), "--mode", mode, "--records", "3000",
                      "--files", "5", "--workers", "2")
    assert f"mode {mode}: 3000 records" in out


def test_xsd_to_json_example(tmp_path):
    out = run_example(str(EXAMPLES / "xsd_to_json.py"), str(EXAMPLES / "purchase_order.xsd"),
                      str(EXAMPLES / "purchase_order.xml"), "--out", str(tmp_path))
    assert out == ""
    order = json.loads((tmp_path / "purchase_order.json").read_text())
    assert order["buyer"] == {"country": "GB", "name": "Ada & Co."}
    assert [line["sku"] for line in order["line"]] == ["PEN-0001", "INK-0042"]
    assert order["line"][1]["unitPrice"] == "3.20"  # decimals keep their digits
