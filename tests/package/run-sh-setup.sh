#!/usr/bin/env bash
# The set-up of run.sh as a new user meets it: what it finds missing on a Debian machine without
# GLib's and GTK's development files, what it says on a Mac without Homebrew and on another
# system, without installing anything; and that CI runs the README's test command as it stands.
#
#   run-sh-setup.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
run="$source_dir/run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# expect NAME STATUS PATTERN OUTPUT: the exit status, and a line of the output matching PATTERN.
expect() {
  local name=$1 want=$2 pattern=$3 status=$4 output=$5
  if [ "$status" != "$want" ]; then fail "$name: exit status $status, not $want:"$'\n'"$output"; fi
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$output"; then
    fail "$name: nothing matches /$pattern/ in:"$'\n'"$output"
  fi
}

# Debian with every package of the test command but GLib's and GTK's development files.
KVT_SYSTEM=debian "$run" packages build peers >"$work/all" || fail "packages: status $?"
grep -qx libglib2.0-dev "$work/all" || fail "the build group has no libglib2.0-dev"
grep -vx -e libglib2.0-dev -e libgtk-3-dev "$work/all" >"$work/without-glib-gtk"
out=$(KVT_SYSTEM=debian KVT_INSTALLED="$work/without-glib-gtk" "$run" missing build peers 2>&1)
status=$?
expect "missing without GLib and GTK" 0 "" $status "$out"
[ "$out" = $'libglib2.0-dev\nlibgtk-3-dev' ] ||
  fail "missing without GLib and GTK named, not the two of them:"$'\n'"$out"

out=$(KVT_SYSTEM=debian KVT_INSTALLED="$work/all" "$run" missing build peers 2>&1)
expect "missing with everything there" 0 "" $? "$out"
[ -z "$out" ] || fail "missing with everything there named:"$'\n'"$out"

# What the test command installs there (its set-up alone, nothing run): stopped before apt-get by
# a sudo and an apt-get that only say they were called.
mkdir "$work/bin"
printf '#!/bin/sh\necho "called: sudo $*"\nexit 3\n' >"$work/bin/sudo"
printf '#!/bin/sh\necho "called: apt-get $*"\nexit 3\n' >"$work/bin/apt-get"
chmod +x "$work/bin/sudo" "$work/bin/apt-get"
out=$(PATH="$work/bin:$PATH" KVT_SYSTEM=debian KVT_INSTALLED="$work/without-glib-gtk" \
  "$run" install build peers 2>&1)
status=$?
if [ "$(id -u)" -eq 0 ]; then
  expect "install as root" 3 "^called: apt-get update" $status "$out"
else
  expect "install with sudo" 3 "^called: sudo apt-get update" $status "$out"
fi
expect "install names the packages" 3 "installing libglib2.0-dev libgtk-3-dev$" $status "$out"

# A Mac without Homebrew: the formulae named, with the command that installs them.
: >"$work/none"
out=$(PATH=/usr/bin:/bin KVT_SYSTEM=macos KVT_INSTALLED="$work/none" "$run" install build 2>&1)
expect "a Mac without Homebrew" 1 "brew install cmake googletest" $? "$out"

# Another system: the packages named, nothing installed, and a stop.
out=$(PATH="$work/bin:$PATH" KVT_SYSTEM=other KVT_INSTALLED="$work/none" "$run" install build 2>&1)
status=$?
expect "another system" 1 "^  libglib2.0-dev$" $status "$out"
grep -q "called:" <<<"$out" && fail "another system: something was installed:"$'\n'"$out"

# The README's test command, as CI runs it.
command=$(grep -E '^    \./run\.sh test$' "$source_dir/README.md" | sed 's/^    //')
[ -n "$command" ] || fail "README.md shows no test command ./run.sh test"
grep -qxF "$command" "$source_dir/.ci/run" || fail ".ci/run does not run the README's test command"

if [ $failures -ne 0 ]; then exit 1; fi
echo "run.sh names what is missing, says what to install where it cannot, and CI runs the README's test command"
