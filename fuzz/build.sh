#!/usr/bin/env bash
# Builds every libFuzzer target into ${TMPDIR:-/tmp}/quorbin-fuzz (or $1), installing clang 16
# with its sanitizer runtimes first when no usable clang is present. See fuzz/README.md for why
# the flags are what they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-${TMPDIR:-/tmp}/quorbin-fuzz}"
mkdir -p "$out/obj"

# clang 16 or later is needed: libstdc++'s std::expected relies on conditionally trivial special
# members, which clang 14 and 15 cannot compile. libFuzzer itself ships in libclang-rt.
find_clang() {
  for candidate in clang++-18 clang++-17 clang++-16; do
    if command -v "$candidate" >/dev/null; then echo "$candidate"; return; fi
  done
}
# The runtimes (libFuzzer, the sanitizers) come in a separate package; a tiny link shows whether
# they are there.
usable() {
  [ -n "$1" ] && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    "$1" -x c++ -fsanitize=fuzzer,address,undefined - -o "$out/obj/probe" 2>/dev/null
}
cxx="${CXX_FUZZ:-$(find_clang)}"
if ! usable "$cxx"; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  echo "Installing clang-16 and libclang-rt-16-dev"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq clang-16 libclang-rt-16-dev >/dev/null
  cxx="${CXX_FUZZ:-clang++-16}"
fi
if ! usable "$cxx"; then
  echo "$cxx cannot build fuzz targets: apt-get install clang-16 libclang-rt-16-dev" >&2
  exit 1
fi
bash "$root/scripts/install-deps.sh"  # re2, rapidjson

flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -fsanitize-ignorelist="$root/fuzz/ubsan_ignore.txt" -I"$root" -isystem /usr/include/rapidjson
       $(pkg-config --cflags re2))
# libstdc++ 12 hides <expected> unless __cpp_concepts >= 202002L; clang up to 18 announces
# 201907L although clang 16 compiles everything <expected> needs.
concepts="$(echo __cpp_concepts | "$cxx" -std=c++2b -E -x c++ - | tail -1)"
if [ "${concepts%L}" -lt 202002 ]; then
  flags+=(-Wno-macro-redefined -Wno-builtin-macro-redefined -D__cpp_concepts=202002L)
fi

# The core is compiled once, with coverage instrumentation but without libFuzzer's main, into an
# archive every target links; each target then pulls in only the objects it uses. An object is
# rebuilt only when its source or a header it includes changed. Two compilers at a time: the
# machines this runs on have few cores.
export cxx out root
export flags_line="${flags[*]}"
mapfile -t core_sources < <(cd "$root" && find core -name '*.cc' | sort)
wanted=()
for source in "${core_sources[@]}"; do wanted+=("$out/obj/$(echo "$source" | tr / _).o"); done
for obj in "$out"/obj/*.o; do  # objects of sources that no longer exist
  [[ -e "$obj" && " ${wanted[*]} " != *" $obj "* ]] && rm -f "$obj" "${obj%.o}.d"
done
printf '%s\n' "${core_sources[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c '
  obj="$out/obj/$(echo {} | tr / _).o"
  if [ -e "$obj" ] && [ -e "${obj%.o}.d" ]; then
    fresh=1
    [ "$root/fuzz/build.sh" -nt "$obj" ] && fresh=0
    # An object built from another checkout, or from files since removed, is rebuilt.
    grep -qF "$root/{}" "${obj%.o}.d" || fresh=0
    for dep in $(sed -e "s/^[^:]*://" -e "s/\\\\$//" "${obj%.o}.d"); do
      { [ ! -e "$dep" ] || [ "$dep" -nt "$obj" ]; } && { fresh=0; break; }
    done
    ((fresh)) && exit 0
  fi
  $cxx $flags_line -fsanitize=fuzzer-no-link -MMD -MF "${obj%.o}.d" -c "$root/{}" -o "$obj"'
rm -f "$out/libquorbin_core_fuzz.a"
ar rcs "$out/libquorbin_core_fuzz.a" "$out"/obj/*.o

for target in tokenizer driver json_form xml_to_json json_to_xml xsd_loader split validator; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/${target}_fuzzer.cc" \
    "$out/libquorbin_core_fuzz.a" $(pkg-config --libs re2) -o "$out/${target}_fuzzer"
  echo "built $out/${target}_fuzzer"
done
