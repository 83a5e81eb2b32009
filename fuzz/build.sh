#!/usr/bin/env bash
# Builds the libFuzzer targets into fuzz/out (or $1). See fuzz/README.md for why the flags are
# what they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-${TMPDIR:-/tmp}/quorbin-fuzz}"
mkdir -p "$out"

# clang 16 or later is needed: libstdc++'s std::expected relies on conditionally trivial special
# members, which clang 14 and 15 cannot compile.
cxx="${CXX_FUZZ:-}"
if [ -z "$cxx" ]; then
  for candidate in clang++-18 clang++-17 clang++-16 clang++; do
    if command -v "$candidate" >/dev/null; then cxx=$candidate; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "no clang++ found: apt-get install clang-16 libclang-rt-16-dev" >&2
  exit 1
fi

flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$root")
# libstdc++ 12 hides <expected> unless __cpp_concepts >= 202002L; clang up to 18 announces
# 201907L although clang 16 compiles everything <expected> needs.
concepts="$(echo __cpp_concepts | "$cxx" -std=c++2b -E -x c++ - | tail -1)"
if [ "${concepts%L}" -lt 202002 ]; then
  flags+=(-Wno-macro-redefined -Wno-builtin-macro-redefined -D__cpp_concepts=202002L)
fi

"$cxx" "${flags[@]}" \
  "$root/fuzz/tokenizer_fuzzer.cc" "$root/core/xml/tokenizer.cc" "$root/core/xml/unescape.cc" \
  -o "$out/tokenizer_fuzzer"
echo "built $out/tokenizer_fuzzer"

# The driver target needs the whole core (scalar types, facets, patterns) and the regex engine.
mapfile -t core_sources < <(find "$root/core" -name '*.cc' | sort)
"$cxx" "${flags[@]}" -isystem /usr/include/rapidjson \
  "$root/fuzz/driver_fuzzer.cc" "${core_sources[@]}" $(pkg-config --cflags --libs re2) \
  -o "$out/driver_fuzzer"
echo "built $out/driver_fuzzer"
