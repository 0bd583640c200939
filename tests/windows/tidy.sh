#!/bin/sh
# clang-tidy with the repository's .clang-tidy over every source only the Windows build compiles
# (the windows/ folders of platform/src, standin-host and tools, and tests/windows), each as the
# windows-cross build compiles it (its compile_commands.json, made here when missing), for the
# mingw-w64 target against its headers: the default build's compile_commands.json holds none of
# them. Prints the findings; fails when there is one.
#
#   tests/windows/tidy.sh [BUILD_DIR]      (default build/windows-cross)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${1:-build/windows-cross}
if [ ! -f "$build/compile_commands.json" ]; then
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  else
    cmake --preset windows-cross -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  fi
fi
gccinc=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -1)
files=$(git ls-files 'platform/src/*/windows/*.cpp' 'standin-host/windows/*.cpp' \
  'tools/windows/*.cpp' 'tests/windows/*.cpp' 'tests/windows/**/*.cpp')
findings=$(printf '%s\n' $files | xargs -P "${KVT_JOBS:-4}" -n 1 clang-tidy -quiet -p "$build" \
  --header-filter='/(platform|standin-host|tests|tools)/' \
  --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-isystem"$gccinc/include/c++" \
  --extra-arg=-isystem"$gccinc/include/c++/x86_64-w64-mingw32" \
  --extra-arg=-isystem/usr/x86_64-w64-mingw32/include 2>&1 | grep -E '(error|warning): ' |
  sort -u || true)
[ -n "$findings" ] && echo "$findings"
count=$(printf '%s' "$findings" | grep -c . || true)
echo "clang-tidy (Windows sources): $(printf '%s\n' $files | grep -c .) files, $count findings"
[ "$count" -eq 0 ]
