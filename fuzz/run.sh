#!/usr/bin/env bash
# Runs every fuzz target (or the ones named after the time) one after the other, each for the
# given number of seconds (default 60), on one core. Builds the targets first when they are
# missing or older than the sources. Work happens on copies of the seeds under
# ${TMPDIR:-/tmp}/quorbin-fuzz-work/<target>; whatever crashes is left there as crash-* and the
# script ends with a failure.
#   bash fuzz/run.sh [seconds-per-target] [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
bin="${TMPDIR:-/tmp}/quorbin-fuzz"
work="${TMPDIR:-/tmp}/quorbin-fuzz-work"
all=(tokenizer driver json_form xml_to_json json_to_xml xsd_loader split validator)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

# Seed folders under fuzz/corpus and the dictionary of each target.
declare -A seeds=(
  [tokenizer]="tokenizer" [driver]="tokenizer driver" [json_form]="json_form"
  [xml_to_json]="tokenizer xml_to_json" [json_to_xml]="json_form json_to_xml"
  [xsd_loader]="xsd_loader" [split]="split" [validator]="validator")
declare -A dicts=(
  [tokenizer]=tokenizer.dict [driver]=tokenizer.dict [json_form]=json.dict
  [xml_to_json]=tokenizer.dict [json_to_xml]=json.dict [xsd_loader]=tokenizer.dict
  [split]=tokenizer.dict [validator]=tokenizer.dict)

stale=0
for target in "${targets[@]}"; do
  [[ -v "seeds[$target]" ]] || { echo "unknown target $target (known: ${all[*]})" >&2; exit 2; }
  binary="$bin/${target}_fuzzer"
  if [ ! -x "$binary" ] || [ -n "$(find "$root/core" "$root/fuzz" -newer "$binary" \( -name '*.cc' -o -name '*.h' -o -name build.sh -o -name ubsan_ignore.txt \) | head -1)" ]; then
    stale=1
  fi
done
((stale == 0)) || bash "$root/fuzz/build.sh" "$bin"

failed=()
for target in "${targets[@]}"; do
  dir="$work/$target"
  mkdir -p "$dir/corpus"
  for seed_dir in ${seeds[$target]}; do cp -n "$root/fuzz/corpus/$seed_dir"/* "$dir/corpus/"; done
  echo "== $target: ${seconds}s (log: $dir/log)"
  if (cd "$dir" && "$bin/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -dict="$root/fuzz/${dicts[$target]}" -print_final_stats=1 \
        -artifact_prefix="$dir/" corpus >"$dir/log" 2>&1); then
    grep -E '^stat::number_of_executed_runs|^#[0-9]+.*DONE' "$dir/log" | tail -2
  else
    echo "$target FAILED: $(ls "$dir"/crash-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | tr '\n' ' ')"
    tail -30 "$dir/log"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
