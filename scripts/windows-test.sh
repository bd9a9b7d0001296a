#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 and runs its suite under
# Wine: the portable tests, the Windows facilities' tests and the service's
# acceptance run (register, start, stop and remove it through the service
# control manager; a real update from a loopback vendor site served by the
# Linux side).
#
#   scripts/windows-test.sh [CTEST ARGS...]
#   WIN_BUILD_DIR=dir        the Windows build (default build-win)
#   BUILD_DIR=dir            the Linux build whose demo site the acceptance run uses
#   TAVO_WIN_DEPS_DIR=dir    where the built Windows libraries are cached
#
# Wine gets a fresh prefix under the build folder on every run, and one
# wineserver is kept alive for the whole run (each program would otherwise
# start and stop its own).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win_dir=${WIN_BUILD_DIR:-$root/build-win}
linux_dir=${BUILD_DIR:-$root/build}

prefix=$("$root/scripts/windows-deps.sh" | tail -n 1)
[ -d "$prefix" ] || { echo "windows-test: the Windows libraries were not built" >&2; exit 1; }

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# The acceptance run needs the Linux build's demo site and the HTTP server script.
"$root/scripts/setup.sh" tavo-demo-site >/dev/null

export WINEPREFIX=$win_dir/wineprefix WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
# No Mono or Gecko installer dialogs in a prefix made without a display.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
[ -d "$WINEPREFIX" ] && { wineserver --kill >/dev/null 2>&1 || true; }
rm -rf "$WINEPREFIX"
mkdir -p "$win_dir"
started=$SECONDS
wineboot --init >/dev/null 2>&1
# wineboot's server is running: this only makes it stay (exit status 2 says so).
wineserver --persistent || true
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
echo "windows-test: Wine prefix ready in $((SECONDS - started)) s ($WINEPREFIX)"

# A new prefix (a changed recipe, a Debian update) leaves stale library paths
# in the cache: configure afresh then.
cache="$win_dir/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx "TAVO_WIN_DEPS_PREFIX:PATH=$prefix" "$cache"; then rm -f "$cache"; fi
cmake -S "$root" -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTAVO_WIN_DEPS_PREFIX="$prefix" \
  -DTAVO_BUILD_BENCH=OFF -DTAVO_WARNINGS_AS_ERRORS=$werror \
  -DTAVO_LINUX_BUILD_DIR="$linux_dir" >/dev/null
cmake --build "$win_dir" -j "$(nproc)"
cmake --build "$win_dir" --target windows-package >/dev/null
(cd "$win_dir" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
