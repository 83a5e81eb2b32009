#!/usr/bin/env bash
# Runs every test: the C++ core suites through CTest, then the Python suite against the
# installed package. Installs what it needs first, as on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
# The optional quorbin.dask is tested too: its test fails rather than skips when Dask is missing.
export QUORBIN_REQUIRE_DASK=1

build_dir=build/ctest
cmake -S . -B "$build_dir" -G Ninja -DQUORBIN_BUILD_TESTS=ON -DQUORBIN_BUILD_MODULE=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

python3 -m pip install -q --root-user-action=ignore --disable-pip-version-check \
  --no-build-isolation .
cd /tmp && python3 -m pytest -q -p no:cacheprovider "$root/tests/python"

# The wheel, installed into a fresh virtual environment, passes the same tests.
bash "$root/scripts/wheel-check.sh"
