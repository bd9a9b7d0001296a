#!/usr/bin/env bash
# Fetches one large file over loopback HTTP and FTP with the project's
# transfer and with the curl command, alternately, and prints the median time
# of each, their ratio and the peak resident memory; then the same transfers
# with the SHA-256 computed on the way (ratio against the plain transfer), and
# a resume after a cut at half the file (bytes the server sent in all).
# Each time is the median of ROUNDS (default 9), and the median of the rounds'
# own ratios is shown too: loopback on a small machine varies by tens of
# percent from one transfer to the next.
#   bench/transfer/compare.sh PATH/TO/transfer_fetch [SIZE_MIB] [ROUNDS]
# The fetched files go to a folder under BENCH_OUT (default: TMPDIR or /tmp).
set -euo pipefail
tool=$(realpath "$1"); size=${2:-256}; rounds=${3:-9}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d); out=$(mktemp -d -p "${BENCH_OUT:-${TMPDIR:-/tmp}}")
export FTP_USER1=benchuser01 FTP_PASS1=bench-pass-0014 FTP_USER2=benchuser2 FTP_PASS2=bench-pass-second-0022
cleanup() {
  "$root/scripts/http-server.sh" stop "$scratch/http" >/dev/null 2>&1 || true
  "$root/scripts/ftp-server.sh" stop "$scratch/ftp" >/dev/null 2>&1 || true
  rm -rf "$scratch" "$out" "$out.time" "$out.err"
}
trap cleanup EXIT
mkdir -p "$scratch/http" "$scratch/ftp"
http_port=$("$root/scripts/http-server.sh" start "$scratch/http" | sed -n 's/^HTTP_PORT=//p')
ftp_port=$("$root/scripts/ftp-server.sh" start "$scratch/ftp" | sed -n 's/^FTP_PORT=//p')
mkdir -p "$scratch/ftp/first/contabilidade/tavo8zip"
head -c "$((size * 1024 * 1024))" /dev/urandom >"$scratch/http/www/big.bin"
ln "$scratch/http/www/big.bin" "$scratch/ftp/first/contabilidade/tavo8zip/big.bin"

# run LABEL COMMAND...: prints "seconds max_rss_kb"
run() {
  rm -f "$out"/*
  local t0 t1
  t0=$(date +%s%N)  # time's own %e has only hundredths
  /usr/bin/time -f '%M' -o "$out.time" "${@:2}" >/dev/null 2>"$out.err" || { cat "$out.err" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "$(echo "($t1 - $t0) / 1000000000" | bc -l) $(cat "$out.time")"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

report() {  # NAME "OUR COMMAND" "CURL COMMAND" [LABEL OF THE SECOND]
  local ours=() theirs=() rss=0 r
  for i in $(seq 1 "$rounds"); do
    r=$(eval "run ours $2"); ours+=("${r% *}"); [ "${r#* }" -gt "$rss" ] && rss=${r#* }
    r=$(eval "run curl $3"); theirs+=("${r% *}")
  done
  local o c p
  o=$(printf '%s\n' "${ours[@]}" | median); c=$(printf '%s\n' "${theirs[@]}" | median)
  # Each round's two runs follow each other, so their ratio shrugs off drift.
  p=$(for i in "${!ours[@]}"; do echo "${ours[$i]} / ${theirs[$i]}" | bc -l; done | median)
  printf '%-10s %4d MiB  ours %6.2f s  %-6s %6.2f s  ratio %.3f  (rounds: %.3f)  peak RSS ours %d kB\n' \
    "$1" "$size" "$o" "${4:-curl}" "$c" "$(echo "$o / $c" | bc -l)" "$p" "$rss"
}

command -v bc >/dev/null || { echo "bc is needed" >&2; exit 1; }
report HTTP "$tool http http://127.0.0.1:$http_port/files/big.bin $out/big.bin" \
            "curl -sS -f -o $out/big.bin http://127.0.0.1:$http_port/files/big.bin"
report FTP "env TAVO_SERVIDOR_1_FTP_USUARIO=$FTP_USER1 TAVO_SERVIDOR_1_FTP_SENHA=$FTP_PASS1 $tool ftp 127.0.0.1 $ftp_port big.bin $out/" \
           "curl -sS -o $out/big.bin ftp://$FTP_USER1:$FTP_PASS1@127.0.0.1:$ftp_port/contabilidade/tavo8zip/big.bin"

# The digest on the way against the same transfer without it, and against
# curl, which makes none.
report HTTP+SHA "$tool --sha256 http http://127.0.0.1:$http_port/files/big.bin $out/big.bin" \
                "$tool http http://127.0.0.1:$http_port/files/big.bin $out/big.bin" plain
report HTTP+SHA "$tool --sha256 http http://127.0.0.1:$http_port/files/big.bin $out/big.bin" \
                "curl -sS -f -o $out/big.bin http://127.0.0.1:$http_port/files/big.bin"
report FTP+SHA "env TAVO_SERVIDOR_1_FTP_USUARIO=$FTP_USER1 TAVO_SERVIDOR_1_FTP_SENHA=$FTP_PASS1 $tool --sha256 ftp 127.0.0.1 $ftp_port big.bin $out/" \
               "env TAVO_SERVIDOR_1_FTP_USUARIO=$FTP_USER1 TAVO_SERVIDOR_1_FTP_SENHA=$FTP_PASS1 $tool ftp 127.0.0.1 $ftp_port big.bin $out/" plain

# A resume: the origin breaks the body at half the file, the second try asks
# for the rest. The origin logs what it wrote for each reply.
bytes=$((size * 1024 * 1024)); half=$((bytes / 2))
rm -f "$scratch/http/sent.log" "$out"/*
"$tool" --retries 1 http "http://127.0.0.1:$http_port/files/big.bin?cut=$half" "$out/big.bin" >/dev/null
cmp -s "$out/big.bin" "$scratch/http/www/big.bin" || { echo "resume: the file differs" >&2; exit 1; }
sent=$(awk -F'\t' '{s += $3} END {print s}' "$scratch/http/sent.log")
replies=$(wc -l <"$scratch/http/sent.log")
printf 'resume     %4d MiB  cut at %d bytes; %d replies sent %d bytes in all: %d beyond the file (one receive buffer: 102400)\n' \
  "$size" "$half" "$replies" "$sent" "$((sent - bytes))"
