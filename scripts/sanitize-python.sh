#!/usr/bin/env bash
# Builds the extension module with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# Python suite against it. The interpreter is not instrumented, so the ASan runtime is preloaded
# and leak detection is off (the interpreter keeps its own memory until exit); Python's own
# allocator is bypassed so that overruns of Python objects show too. Extra arguments go to pytest.
#   bash scripts/sanitize-python.sh [pytest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
# Sanitized frames are several times larger than normal ones, and the depth bounds (512 nested
# type definitions, for one) are sized for normal frames on the usual 8 MB stack.
ulimit -s 65536 2>/dev/null || ulimit -s unlimited 2>/dev/null || true
build_dir=build/sanitize-python
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBIN_SANITIZE=ON \
  -DQUORBIN_BUILD_MODULE=ON -DQUORBIN_BUILD_TESTS=OFF -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target _quorbin

# The package as it would be installed, in a directory of its own put first on the path.
site="$build_dir/site"
rm -rf "$site" && mkdir -p "$site"
cp -r src/quorbin src/pytrevil "$site/"
cp "$build_dir"/_quorbin*.so "$site/quorbin/"

asan="$(gcc -print-file-name=libasan.so)"
ubsan="$(gcc -print-file-name=libubsan.so)"
cd /tmp  # outside the tree, so that the sources do not shadow the sanitized package
PYTHONPATH="$root/$site" PYTHONMALLOC=malloc LD_PRELOAD="$asan $ubsan" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  python3 -m pytest -q -p no:cacheprovider "$root/tests/python" "$@"
