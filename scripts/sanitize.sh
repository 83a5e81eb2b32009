#!/usr/bin/env bash
# Builds the C++ test suites and then the Python module with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Sanitized frames are several times larger than normal ones, and the depth bounds (512 nested
# type definitions, for one) are sized for normal frames on the usual 8 MB stack.
ulimit -s 65536 2>/dev/null || ulimit -s unlimited 2>/dev/null || true
build_dir=build/sanitize
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBIN_SANITIZE=ON \
  -DQUORBIN_BUILD_TESTS=ON -DQUORBIN_BUILD_MODULE=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

# The extension module, under the same sanitizers, with the Python suite.
bash scripts/sanitize-python.sh
