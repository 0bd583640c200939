#!/usr/bin/env bash
# valgrind's memcheck over every end-to-end test of a build: no memory error, and nothing definitely
# or indirectly lost. valgrind's start costs more than most tests, so each suite runs in one process;
# some tests expect a process of their own, as ctest gives them, so a suite whose tests fail where
# memcheck found nothing runs again one test per process, and those runs decide. Prints one line
# per failing test or suite and the figure for all of them; fails when any fails.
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

# One valgrind run of the filter; its status: 99 for a memory error or a leak, else the tests'.
memcheck() {
  local program=$1 log=$2 filter=$3
  valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --log-file="$log" "$program" --gtest_filter="$filter" >"$log.out" 2>&1
}

# A filter's run: a finding is a failure; with none, the tests of a suite that failed are noted to
# run again one per process (all of the suite's when its run stopped before its end), and a single
# test that failed is a failure.
run_one() {
  local program=$1 work=$2 filter=$3
  local log="$work/$(echo "$filter" | tr '/*' '__').log"
  local status=0
  memcheck "$program" "$log" "$filter" || status=$?
  [ "$status" -eq 0 ] && return 0
  if [ "$status" -ne 99 ] && [ "${filter%\*}" != "$filter" ]; then
    if grep -q '^\[  PASSED  \]' "$log.out"; then
      sed -n 's/^\[  FAILED  \] \([^ ,]*[.][^ ,]*\).*/\1/p' "$log.out" | sort -u >>"$work/again"
    else
      awk -v s="${filter%\*}" 'index($0, s) == 1' "$work/tests" >>"$work/again"
    fi
    return 0
  fi
  echo "$filter" >>"$work/failed"
  echo "memcheck failed: $filter"
  cat "$log" "$log.out"
}
export -f memcheck run_one
xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ "$program" "$work" {} <"$work/suites"
# The suites whose tests failed without a finding of memcheck's: some tests expect a process of
# their own, as ctest gives each.
if [ -f "$work/again" ]; then
  xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ "$program" "$work" {} <"$work/again"
fi

count=$(wc -l <"$work/tests")
suites=$(wc -l <"$work/suites")
failed=0
[ -f "$work/failed" ] && failed=$(wc -l <"$work/failed")
echo "valgrind memcheck: $count e2e tests in $suites suites, $failed with a memory error, a definite or" \
  "indirect leak, or a failure of their own"
[ "$failed" -eq 0 ]
