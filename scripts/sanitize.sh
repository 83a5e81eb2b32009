#!/usr/bin/env bash
# Builds the C++ test suites and then the Python module with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build_dir=build/sanitize
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBIN_SANITIZE=ON \
  -DQUORBIN_BUILD_TESTS=ON -DQUORBIN_BUILD_MODULE=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

# The extension module, under the same sanitizers, with the Python suite.
bash scripts/sanitize-python.sh
