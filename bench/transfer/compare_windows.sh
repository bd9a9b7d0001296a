#!/usr/bin/env bash
# The Windows build's transfers (libcurl with Schannel, under Wine) against
# the Linux build's and the curl command: one large file over loopback HTTP,
# median of ROUNDS, each fetch a whole process.
#   bench/transfer/compare_windows.sh BUILD_WIN_DIR BUILD_DIR [SIZE_MIB] [ROUNDS]
set -euo pipefail
win_dir=$(realpath "$1") linux_dir=$(realpath "$2") size=${3:-256} rounds=${4:-3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$win_dir/wineprefix} WINEDEBUG=-all
scratch=$(mktemp -d)
trap '"$root/scripts/http-server.sh" stop "$scratch/http" >/dev/null 2>&1 || true; wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/http"
port=$("$root/scripts/http-server.sh" start "$scratch/http" | sed -n 's/^HTTP_PORT=//p')
head -c "$((size * 1024 * 1024))" /dev/urandom >"$scratch/http/www/big.bin"
url="http://127.0.0.1:$port/files/big.bin"
wineserver -p >/dev/null 2>&1 </dev/null || true  # one server for every round, not one each
wine "$win_dir/tests/windows/transfer_fetch_win.exe" http "$url" 'C:\windows\temp\warm.bin' >/dev/null 2>&1 </dev/null || true

timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {
  local label=$1 times=()
  shift
  for _ in $(seq "$rounds"); do times+=("$(timed "$@")"); done
  printf '%-28s %6.2f s  %7.1f MiB/s\n' "$label" "$(printf '%s\n' "${times[@]}" | median)" \
    "$(echo "$size / $(printf '%s\n' "${times[@]}" | median)" | bc -l)"
}
echo "HTTP, $size MiB over loopback, median of $rounds"
measure "curl (Linux)" curl -sS -f -o "$scratch/c.bin" "$url"
measure "ours, Linux build" "$linux_dir/bench/transfer/transfer_fetch" http "$url" "$scratch/o.bin"
measure "ours, Windows build (Wine)" wine "$win_dir/tests/windows/transfer_fetch_win.exe" http "$url" 'C:\windows\temp\w.bin'
cmp "$scratch/http/www/big.bin" "$WINEPREFIX/drive_c/windows/temp/w.bin" && echo "the Windows build's file is byte-identical"
