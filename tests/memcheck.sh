#!/usr/bin/env bash
# valgrind's memcheck over every end-to-end test of a build, each test in a process of its own as
# ctest runs them: no memory error, and nothing definitely or indirectly lost. Prints one line per
# failing test and the figure for all of them; fails when any test fails.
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

# "Suite." lines, then "  Test  # comment" lines: one full name per test.
"$program" --gtest_list_tests | awk '
  /^[^ ]/ { suite = $1; next }
  /^  /   { print suite $1 }' >"$work/tests"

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
xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ "$program" "$work" {} <"$work/tests"

count=$(wc -l <"$work/tests")
failed=0
[ -f "$work/failed" ] && failed=$(wc -l <"$work/failed")
echo "valgrind memcheck: $count e2e tests, $failed with a memory error or a definite or indirect leak"
[ "$failed" -eq 0 ]
