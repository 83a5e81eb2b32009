"""Where the shared test corpus lives: $QUORBIN_CORPUS, else beside this checkout, else beside
the repository it was cloned from or that holds this worktree. None when absent."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def corpus_dir() -> Path | None:
    candidates = []
    if os.environ.get("QUORBIN_CORPUS"):
        candidates.append(Path(os.environ["QUORBIN_CORPUS"]))
    candidates.append(ROOT.parent / "shared" / "corpus")
    try:
        origin = subprocess.run(["git", "-C", str(ROOT), "remote", "get-url", "origin"],
                                capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        origin = ""
    if origin and Path(origin).is_dir():
        candidates.append(Path(origin).resolve().parent / "shared" / "corpus")
    # A worktree: beside the checkout that holds the repository.
    try:
        common = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--git-common-dir"],
                                capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        common = ""
    if common:
        candidates.append((ROOT / common).resolve().parent.parent / "shared" / "corpus")
    return next((c for c in candidates if c.is_dir()), None)
