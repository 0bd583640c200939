#!/usr/bin/env bash
# The two commands of the README, with their set-up: what the build, the tests and the session
# need is installed first when it is missing (Debian and Ubuntu: apt-get, with sudo when not root;
# a Mac: Homebrew), then the build is configured, built and run.
#
#   ./run.sh test              every test (the preset default; macos on a Mac)
#   ./run.sh demo [windows]    the main job: a short session with kvt-host, printing each step
#                              (windows: the Windows build's kvt-host.exe under Wine)
#   ./run.sh packages GROUP... the packages of those groups, one a line
#   ./run.sh missing GROUP...  those of them not installed, one a line
#   ./run.sh install GROUP...  install those
#
# The groups: build (the plug-in, the tools and the test programs), peers (the desktop's programs
# the peer tests run), windows (the Windows part: mingw-w64 and Wine), checkers (what .ci/run adds:
# formatting, clang-tidy, clang's sanitizers, valgrind, and lld and llvm for a Mac part built from
# Linux). On a system that is neither Debian, Ubuntu
# nor macOS it names the packages and stops; once they are installed, KVT_SKIP_SETUP=1 skips the
# set-up. KVT_SYSTEM (debian, macos or another word) and KVT_INSTALLED (a file naming the installed
# packages, one a line) stand in for what the system says, for the tests of this script.
set -euo pipefail
cd "$(dirname "$0")"

# Debian's package names, one a line: the package, then the group.
debian_packages() {
  cat <<'EOF'
cmake build
make build
g++ build
binutils build
pkg-config build
libglib2.0-dev build
libgtest-dev build
libgmock-dev build
libbenchmark-dev build
strace build
python3 build
libgtk-3-dev peers
desktop-file-utils peers
shared-mime-info peers
python3-gi peers
gir1.2-gtk-3.0 peers
xvfb peers
xauth peers
nautilus peers
thunar peers
xdotool peers
dbus-daemon peers
gvfs peers
dex peers
libkf5kio-dev peers
kio peers
mingw-w64 windows
g++-mingw-w64-x86-64-posix windows
gcc-mingw-w64-x86-64-posix windows
wine windows
wine64 windows
git checkers
clang-format checkers
clang-tidy checkers
clang checkers
libclang-rt-dev checkers
valgrind checkers
lld checkers
llvm checkers
EOF
}

# Homebrew's formulae for a Mac build and its tests (Xcode's command-line tools give the compiler,
# Python and the binary tools).
macos_packages() {
  printf '%s build\n' cmake googletest
}

system() {
  if [ -n "${KVT_SYSTEM:-}" ]; then
    echo "$KVT_SYSTEM"
  elif [ "$(uname -s)" = Darwin ]; then
    echo macos
  elif command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; then
    echo debian
  else
    echo other
  fi
}

# The packages of the groups named (every group when none is).
packages() {
  local list
  case "$(system)" in
    macos) list=$(macos_packages) ;;
    *) list=$(debian_packages) ;;
  esac
  if [ $# -eq 0 ]; then
    echo "$list" | cut -d' ' -f1
    return
  fi
  local group
  for group in "$@"; do
    case "$group" in
      build | peers | windows | checkers) ;;
      *)
        echo "run.sh: no group $group; the groups are build, peers, windows, checkers" >&2
        exit 2
        ;;
    esac
    echo "$list" | awk -v g="$group" '$2 == g { print $1 }'
  done
}

# The packages installed, one a line.
installed() {
  if [ -n "${KVT_INSTALLED:-}" ]; then
    cat "$KVT_INSTALLED"
    return
  fi
  case "$(system)" in
    debian)
      dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 == "ii" { print $2 }'
      ;;
    macos)
      if command -v brew >/dev/null; then brew list --formula -1 2>/dev/null || true; fi
      # CMake from cmake.org, and GoogleTest built by hand, count too.
      if command -v cmake >/dev/null; then echo cmake; fi
      local prefix
      for prefix in /opt/homebrew /usr/local; do
        if [ -f "$prefix/include/gtest/gtest.h" ]; then echo googletest; fi
      done
      ;;
  esac
}

missing() {
  local have
  have=$(installed)
  local package
  for package in $(packages "$@"); do
    if ! grep -qxF -- "$package" <<<"$have"; then echo "$package"; fi
  done
}

install() {
  local groups=("$@")
  # A Mac's compiler, Python and binary tools are Xcode's command-line tools.
  if [ "$(system)" = macos ] && [ "$(uname -s)" = Darwin ] && ! xcode-select -p >/dev/null 2>&1; then
    echo "run.sh: the build needs Xcode's command-line tools: run xcode-select --install, then this again" >&2
    exit 1
  fi
  local need
  need=$(missing "$@")
  [ -n "$need" ] || return 0
  # shellcheck disable=SC2086 # one package a word
  set -- $need
  case "$(system)" in
    debian)
      local sudo=()
      if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
          echo "run.sh: these packages are missing, and there is no sudo to install them: as root, run" >&2
          echo "  apt-get update && apt-get install $*" >&2
          exit 1
        fi
        sudo=(sudo)
      fi
      echo "run.sh: installing $*"
      "${sudo[@]}" apt-get update -qq
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
      ;;
    macos)
      if ! command -v brew >/dev/null; then
        echo "run.sh: missing: $*. Install Homebrew (https://brew.sh), then run" >&2
        echo "  brew install $*" >&2
        echo "or install them another way and run again with KVT_SKIP_SETUP=1." >&2
        exit 1
      fi
      echo "run.sh: installing $* with Homebrew"
      brew install "$@"
      ;;
    *)
      echo "run.sh: this system is neither Debian, Ubuntu nor macOS, and this script installs" >&2
      echo "nothing here. The build needs these, by their Debian names:" >&2
      packages "${groups[@]}" | sed 's/^/  /' >&2
      echo "(CMake 3.25 or later, a C++17 compiler, make, GLib 2 and GIO's development files with" >&2
      echo "pkg-config, GoogleTest and GoogleMock, Google Benchmark, Python 3; the peer tests GTK 3" >&2
      echo "with its development files and PyGObject, desktop-file-utils, shared-mime-info, Xvfb)." >&2
      echo "Install them, then run again with KVT_SKIP_SETUP=1." >&2
      exit 1
      ;;
  esac
}

# CMake 3.25 or later: an older release's cmake (Ubuntu 22.04's is 3.22) reads no preset of ours.
check_cmake() {
  local version
  version=$(cmake --version | awk 'NR == 1 { print $3 }')
  local major=${version%%.*} rest=${version#*.}
  local minor=${rest%%.*}
  if [ "$major" -lt 3 ] || { [ "$major" -eq 3 ] && [ "$minor" -lt 25 ]; }; then
    echo "run.sh: CMake $version is too old; the presets need 3.25 or later (pip install cmake," >&2
    echo "or https://cmake.org/download)" >&2
    exit 1
  fi
}

set_up() {
  if [ "${KVT_SKIP_SETUP:-}" != 1 ]; then install "$@"; fi
  check_cmake
  # The presets leave the number of jobs to the machine: a build job per processor, and twice as
  # many tests, which wait for files, other processes and Wine as much as they compute.
  local processors
  processors=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$processors}
  export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$((2 * processors))}
}

preset() {
  if [ "$(system)" = macos ]; then echo macos; else echo default; fi
}

run_tests() {
  local peers=peers
  [ "$(system)" = macos ] && peers=""
  set_up build $peers
  local p
  p=$(preset)
  cmake --preset "$p" && cmake --build --preset "$p" && ctest --preset "$p"
}

# kvt-host and the plug-in it loads, built with the preset; what the build printed is shown only
# when it fails.
build() {
  echo "Building kvt-host (build/$1)"
  local log
  log=$(mktemp)
  if ! { cmake --preset "$1" && cmake --build --preset "$1" --target kvt-host; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# One step of the session: the command as a person types it, then what it printed.
step() {
  printf '\n$ kvt-host %s\n' "$*"
  kvt "$@"
}

demo() {
  local windows=""
  case "${1:-}" in
    "") ;;
    windows) windows=1 ;;
    *)
      echo "run.sh: demo takes windows or nothing, not $1" >&2
      exit 2
      ;;
  esac
  # Global: the trap that cleans up runs after this function returns.
  work=$(mktemp -d "${TMPDIR:-/tmp}/kvt-demo.XXXXXX")
  file="$work/Notes.txt"
  url=file:///tmp/report.txt
  echo "notes" >"$file"
  if [ -n "$windows" ]; then
    set_up build windows
    build windows-cross
    # Wine's prefix of the Windows tests, made for the session and removed after it.
    wine_run=build/windows-cross/wine-run.sh
    trap '"$wine_run" --prefix-down; rm -rf "$work"' EXIT
    "$wine_run" --prefix-up
    kvt() { "$wine_run" build/windows-cross/out/kvt-host.exe --home "Z:$work/home" "$@"; }
    file="Z:${file//\//\\}"
    url=file:///C:/Users/Public/Documents/Report.txt
    echo "The Windows build's kvt-host.exe under Wine, its lists under $work/home"
  elif [ "$(system)" = macos ]; then
    set_up build
    build macos
    # Your own recent documents: what the session added is taken out again, also when it stops.
    trap 'kvt remove recent-documents "$url" >/dev/null 2>&1; kvt remove recent-documents "$file" >/dev/null 2>&1; rm -rf "$work"' EXIT
    kvt() { build/macos/out/kvt-host "$@"; }
    echo "kvt-host on your own recent documents: it takes out what it adds"
  else
    set_up build
    build default
    trap 'rm -rf "$work"' EXIT
    kvt() { build/default/out/kvt-host --home "$work/home" "$@"; }
    echo "kvt-host in a temporary home, $work/home: your own lists stay as they are"
  fi

  step add recent-documents "$url" --name Report
  step add recent-documents "$file"
  step list recent-documents
  # The watch says on standard error when it hears changes; the removal waits for that.
  printf '\n$ kvt-host watch recent-documents --count 1 &\n'
  kvt watch recent-documents --count 1 2>"$work/watch.err" &
  local watcher=$!
  local waited=0
  until grep -q "watching" "$work/watch.err" 2>/dev/null; do
    if ! kill -0 "$watcher" 2>/dev/null || [ $waited -ge 600 ]; then
      cat "$work/watch.err" >&2
      echo "run.sh: the watch did not start" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  cat "$work/watch.err"
  step remove recent-documents "$url"
  wait "$watcher"
  step remove recent-documents "$file"
  step list recent-documents
}

case "${1:-}" in
  test)
    shift
    [ $# -eq 0 ] || { echo "run.sh: test takes nothing more" >&2; exit 2; }
    run_tests
    ;;
  demo)
    shift
    demo "$@"
    ;;
  packages)
    shift
    packages "$@"
    ;;
  missing)
    shift
    missing "$@"
    ;;
  install)
    shift
    install "$@"
    ;;
  *)
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    [ "${1:-}" = --help ] || exit 2
    ;;
esac
