#!/usr/bin/env bash
# One command from a fresh clone to a working install: dependencies, build, install, and a real
# example run end to end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
python3 -m pip install -q --root-user-action=ignore --disable-pip-version-check \
  --no-build-isolation .
# Run from outside the tree so the installed package is the one imported.
(cd /tmp && python3 "$OLDPWD/examples/quickstart.py")
