#!/bin/sh
# Runs a Windows program under Wine in a Wine prefix made for this run alone, in a temporary
# folder (never ~/.wine), removed after it with its wineserver; the program's exit status is
# this script's.
#   tests/windows/stores/wine-run.sh program.exe [arguments...]
set -eu
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kvt-wine.XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine)
"$wine" wineboot --init >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
status=0
"$wine" "$@" || status=$?
exit "$status"
