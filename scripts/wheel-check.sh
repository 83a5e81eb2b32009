#!/usr/bin/env bash
# Builds the sdist and, from it, the wheel; installs the wheel into a fresh virtual environment
# in a temporary directory and runs the Python tests there from outside the source tree, so they
# see only what the wheel installed. Also checks the wheel's tag: abi3 on Python 3.12 and later.
#
#   bash scripts/wheel-check.sh [--no-isolation] [--keep DIR]
#
# --no-isolation builds with the build tools already installed instead of a fresh build
# environment; --keep copies the sdist and the wheel to DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=${PYTHON:-python3}
quiet=(-q --root-user-action=ignore --disable-pip-version-check)

build_args=()
keep=""
while (($#)); do
  case $1 in
    --no-isolation) build_args+=(--no-isolation) ;;
    --keep) keep=$2; shift ;;
    *) echo "usage: $0 [--no-isolation] [--keep DIR]" >&2; exit 2 ;;
  esac
  shift
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorbin-wheel.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$python" -m pip install "${quiet[@]}" build
# The wheel is built from the unpacked sdist, which proves that the sdist holds everything the
# build needs, and keeps this build out of the tree's build/ directory.
"$python" -m build "${build_args[@]}" --outdir "$work/dist" . >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; exit 1; }
sdist=$(ls "$work"/dist/*.tar.gz)
wheel=$(ls "$work"/dist/*.whl)
echo "sdist: $(basename "$sdist")"
echo "wheel: $(basename "$wheel")"

# Python 3.12+ builds against the stable ABI only: one cp312-abi3 wheel serves later versions.
expected_tag=$("$python" -c '
import sys
v = sys.version_info
print("cp312-abi3" if v >= (3, 12) else f"cp{v.major}{v.minor}-cp{v.major}{v.minor}")')
case $(basename "$wheel") in
  quorbin-*-"$expected_tag"-*.whl) echo "tag: $expected_tag (as expected)" ;;
  *) echo "wheel tag is not $expected_tag" >&2; exit 1 ;;
esac

if [[ -n $keep ]]; then
  mkdir -p "$keep"
  cp "$sdist" "$wheel" "$keep"/
  echo "kept in $keep"
fi

"$python" -m venv "$work/venv"
venv_python=$work/venv/bin/python
"$venv_python" -m pip install "${quiet[@]}" "$wheel[dask]" "pytest>=7" "hypothesis>=6" mypy lxml
(cd "$work" && "$work/venv/bin/quorbin" --version)
(cd "$work" && "$venv_python" -m pytest -q -p no:cacheprovider "$root/tests/python")
