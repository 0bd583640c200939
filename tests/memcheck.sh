#!/usr/bin/env bash
# valgrind's memcheck over every end-to-end test of a build, each test suite in a process of its own
# (valgrind's start costs more than most tests): no memory error, and nothing definitely or
# indirectly lost. Prints one line per failing suite and the figure for all of them; fails when any
# suite fails.
#
#   cmake --preset default && cmake --build --preset default && tests/memcheck.sh
#
# Usage: tests/memcheck.sh [BUILD_DIR]   (BUILD_DIR defaults to build/default)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
program="$build/out/e2e_tests"
[ -x "$program" ] || { echo "no $program: build the preset default first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "Suite." lines, then "  Test  # comment" lines: the tests, and a filter per suite.
"$program" --gtest_list_tests | awk '
  /^[^ ]/ { suite = $1; next }
  /^  /   { print suite $1 }' >"$work/tests"
sed 's/[.][^.]*$/.*/' "$work/tests" | uniq >"$work/suites"

run_one() {
  local program=$1 work=$2 name=$3
  local log="$work/$(echo "$name" | tr '/' '_').log"
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full \
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
      --log-file="$log" "$program" --gtest_filter="$name" >"$log.out" 2>&1; then
    echo "$name" >>"$work/failed"
    echo "memcheck failed: $name"
    cat "$log" "$log.out"
  fi
}
export -f run_one
xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ "$program" "$work" {} <"$work/suites"

count=$(wc -l <"$work/tests")
suites=$(wc -l <"$work/suites")
failed=0
[ -f "$work/failed" ] && failed=$(wc -l <"$work/failed")
echo "valgrind memcheck: $count e2e tests in $suites suites, $failed suites with a memory error or a" \
  "definite or indirect leak"
[ "$failed" -eq 0 ]
