#!/usr/bin/env bash
# Fuzzes every target of the preset fuzz for a given time each, starting from its seed corpus, and
# prints the runs and findings of each. An input that finds something is copied into the target's
# seed corpus (fuzz/corpus/TARGET/) as a regression case, and the script fails.
#
#   cmake --preset fuzz && cmake --build --preset fuzz && fuzz/run.sh 15
#
# Usage: fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR]   (BUILD_DIR defaults to build/fuzz)
# A run much longer than a minute per target needs more than libFuzzer's default memory limit:
# the stand-in host and platform keep the record of everything freed, to recognise a double release.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS_PER_TARGET [BUILD_DIR]}
build=${2:-build/fuzz}
# Every target the build has (fuzz/CMakeLists.txt lists them).
targets=()
for program in "$build"/out/fuzz_*; do
  [ -x "$program" ] && targets+=("${program##*/fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build: build the preset fuzz first" >&2; exit 2; }

# The fuzz targets link ASan's shared runtime after the C++ library, which is fine here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A target's temporary home goes too, also when a finding stops it before it can clean up.
export TMPDIR="$work"

total_runs=0
total_findings=0
for target in "${targets[@]}"; do
  program="$build/out/fuzz_$target"
  mkdir -p "$work/$target/corpus" "$work/$target/found"
  # New inputs go to the work folder; the seed corpus is only read.
  set +e
  "$program" -max_total_time="$seconds" -max_len=4096 -timeout=10 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$work/$target/found/" \
    "$work/$target/corpus" "fuzz/corpus/$target" >"$work/$target/log" 2>&1
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$work/$target/log" | tail -1)
  runs=${runs:-0}
  findings=0
  for found in "$work/$target/found"/*; do
    [ -e "$found" ] || continue
    findings=$((findings + 1))
    cp "$found" "fuzz/corpus/$target/regression-$(basename "$found")"
  done
  if [ "$findings" -gt 0 ]; then
    tail -n 60 "$work/$target/log"
    echo "$target: the input is now fuzz/corpus/$target/regression-*"
  fi
  echo "fuzz $target: $runs runs, $findings findings"
  total_runs=$((total_runs + runs))
  total_findings=$((total_findings + findings))
done
echo "fuzzing: ${#targets[@]} targets x ${seconds} s, $total_runs runs, $total_findings findings"
[ "$total_findings" -eq 0 ]
