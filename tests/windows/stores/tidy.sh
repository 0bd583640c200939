#!/bin/sh
# clang-tidy with the repository's .clang-tidy over the Windows stores and their tests, compiled
# for the mingw-w64 target against its headers (the default build's compile_commands.json holds
# none of them). Prints the findings; fails when there is one.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
gccinc=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -1)
gtest=${GTEST_SOURCE:-/usr/src/googletest/googletest}
findings=$(for file in platform/src/stores/windows/*.cpp tests/windows/stores/*.cpp; do
  clang-tidy -quiet --header-filter='/(platform|tests)/' "$file" -- --target=x86_64-w64-mingw32 \
    -std=c++17 -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -Iplatform/include -Iplatform/src -I. \
    -I"$gtest/include" -isystem "$gccinc/include/c++" \
    -isystem "$gccinc/include/c++/x86_64-w64-mingw32" -isystem /usr/x86_64-w64-mingw32/include \
    2>&1 | grep -E '(error|warning): ' || true
done | sort -u)
[ -n "$findings" ] && echo "$findings"
count=$(printf '%s' "$findings" | grep -c . || true)
echo "clang-tidy (Windows stores): $count findings"
[ "$count" -eq 0 ]
