#!/bin/sh
# Cross-builds the Windows stores' tests with mingw-w64 and runs them under Wine, until the
# Windows toolchain of the main build takes them over: GoogleTest from Debian's source package,
# everything linked static so that the program imports only system DLLs, and one Wine prefix made
# for the run in a temporary folder (never ~/.wine) and removed after it.
#   tests/windows/stores/build.sh [build folder] [gtest arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build/winstores}
[ $# -gt 0 ] && shift
cxx=${CXX_WINDOWS:-x86_64-w64-mingw32-g++-posix}
gtest=${GTEST_SOURCE:-/usr/src/googletest/googletest}
warnings="-Wall -Wextra -Wpedantic -Wformat=2 -Werror"
mkdir -p "$out/obj"

if [ ! -f "$out/obj/gtest-all.o" ]; then
  "$cxx" -std=c++17 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" \
    -o "$out/obj/gtest-all.o"
fi

stores=platform/src/stores
sources="$stores/Stores.cpp
$stores/windows/StoreFilesWin.cpp
$stores/windows/WinText.cpp
$stores/windows/LinksStore.cpp
$stores/windows/DrivesStore.cpp
$stores/windows/ChangeWatch.cpp
$stores/windows/ListStores.cpp
tests/windows/stores/WinStoresTestMain.cpp
tests/windows/stores/WinTextTest.cpp
tests/windows/stores/StoreFilesWinTest.cpp
tests/windows/stores/LinksStoreTest.cpp
tests/windows/stores/RunKeyTest.cpp
tests/windows/stores/DrivesStoreTest.cpp
tests/windows/stores/ChangeWatchTest.cpp
tests/windows/stores/ListStoresTest.cpp"
objects=""
pids=""
for source in $sources; do
  object="$out/obj/$(echo "$source" | tr '/' '_' | sed 's/\.cpp$/.o/')"
  objects="$objects $object"
  [ "$object" -nt "$root/$source" ] && [ "$object" -nt "$here/build.sh" ] && \
    [ -z "$(find "$root/$stores" "$here" -name '*.h' -newer "$object")" ] && continue
  echo "compile $source"
  (cd "$root" && "$cxx" -std=c++17 -O1 $warnings -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 \
    -Iplatform/include -Iplatform/src -I"$gtest/include" -c "$source" -o "$object") &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done
# shellcheck disable=SC2086
"$cxx" -static -o "$out/winstores_tests.exe" $objects "$out/obj/gtest-all.o" \
  -lole32 -luuid -lshell32 -lshlwapi -ladvapi32

"$here/wine-run.sh" "$out/winstores_tests.exe" "$@"
