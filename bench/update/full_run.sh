#!/usr/bin/env bash
# A whole update run over loopback HTTP: MODULES modules of MIB MiB each (half
# random bytes, half text, each zipped as its own package), fetched and
# unpacked into an empty program folder by the executable (--run-now), and by
# a shell pipeline doing the same transfers and extractions with curl and
# bsdtar, alternately. Prints the median times and their ratio (transfer and
# unpack: the executable runs without an update database password, so its run
# ends right after the tidy-up), the archive step's time (a run with the
# database, minus that), and the peak resident memory of the whole run.
#   bench/update/full_run.sh PATH/TO/tavo-updater PATH/TO/update_bench_site [MODULES] [MIB] [ROUNDS]
# BENCH_DIR picks the file system to measure on (default: $TMPDIR or /tmp).
set -euo pipefail
exe=$(realpath "$1"); sitetool=$(realpath "$2"); modules=${3:-60}; mib=${4:-2}; rounds=${5:-5}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bench-run.XXXXXX")
cleanup() {
  "$root/scripts/http-server.sh" stop "$scratch/http" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
for t in bc curl bsdtar zip /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 1; }
done

mkdir -p "$scratch/http"
port=$("$root/scripts/http-server.sh" start "$scratch/http" | sed -n 's/^HTTP_PORT=//p')
eval "$("$root/scripts/firebird-server.sh" prepare "$scratch/fb" | grep -E '^FIREBIRD(_LOCK)?=' | sed 's/^/export /')"
site="$scratch/http/www/contabilidade/tavo8zip"
base="http://127.0.0.1:$port/files/"
mkdir -p "$site" "$scratch/gen"

# The packages: modNN.exe inside modNN.zip.
python3 - "$scratch/gen" "$modules" "$mib" <<'PY'
import os, sys
out, n, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
half = mib * 512 * 1024
words = b"modulo versao atualizacao contabilidade balancete lancamento razao diario "
text = (words * (half // len(words) + 1))[:half]
for i in range(n):
    with open(os.path.join(out, "mod%02d.exe" % i), "wb") as f:
        f.write(os.urandom(half))
        f.write(text)
PY
for f in "$scratch"/gen/mod*.exe; do
  m=$(basename "$f" .exe)
  zip -X -q -j "$site/$m.zip" "$f"
done
rm -rf "$scratch/gen"
"$sitetool" "$scratch/cat" "$modules"
zip -X -q -j "$site/versao.zip" "$scratch/cat/VERSAO.XML"
echo "site: $modules packages, $(du -cm "$site"/mod*.zip | tail -1 | cut -f1) MiB packed, $((modules * mib)) MiB unpacked"

# service WITH_DATABASE: a fresh service folder at $scratch/svc.
service() {
  local s="$scratch/svc"
  rm -rf "$s"; mkdir -p "$s/prog" "$s/tabdef" "$s/TAVO_8/TABDEF"
  cp "$scratch/cat/7z.dll" "$scratch/cat/7za.dll" "$s/"
  {
    for i in 1 2; do
      printf '[SERVIDOR_%d]\r\nHTTP=%s\r\nFTP=127.0.0.1:1\r\nDOMINIO=bench.test\r\n' "$i" "$base"
    done
    printf '[TRANSFERENCIA]\r\nTEMPO_CONEXAO=10\r\nTEMPO_SEM_PROGRESSO=20\r\n'
    [ "$1" = yes ] && printf '[TABEXE]\r\nSENHA=bench01\r\n'
  } >"$s/DOWNLOAD_TAVO8_SV.ini"
  printf '[TAVO]\r\nAno=2024\r\nCaminho_Base_Dados=%s/TAVO_8/\r\nSO_Servidor=LINUX\r\n' "$s" >"$s/TAVO.INI"
  printf '[LOCAL]\r\nTIPO=2\r\nCAMINHO=%s/prog/\r\nDEFINICAO=%s/tabdef/\r\nACELERADOR=0\r\n' "$s" "$s" >"$s/downloadftp.ini"
  : >"$s/proxi.txt"
  sync
}

# Every module must be in place after a run.
verify() {
  local n
  n=$(find "$scratch/svc/prog" -maxdepth 1 -name 'mod*.exe' | wc -l)
  [ "$n" -eq "$modules" ] || { echo "$1: $n of $modules modules in place" >&2; cat "$scratch/svc"/DownloadLog/* >&2 || true; exit 1; }
}

# ours WITH_DATABASE: prints "seconds max_rss_kb"
ours() {
  service "$1"
  local rc=0
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$exe" --service-dir "$scratch/svc" --run-now \
    >"$scratch/out" 2>&1 || rc=$?
  # Without a database password the run stops at the archive step, after
  # every transfer, extraction and the tidy-up: that failure is expected.
  if [ "$1" = yes ] && [ "$rc" -ne 0 ]; then cat "$scratch/out" >&2; exit 1; fi
  if [ "$1" = no ] && ! grep -aq 'SENHA na se' "$scratch/svc"/DownloadLog/*; then
    echo "the run without a database password did not stop at the archive step:" >&2
    cat "$scratch/svc"/DownloadLog/* >&2; exit 1
  fi
  verify "ours (database: $1)"
  tail -1 "$scratch/time"
}

pipeline() {
  local p="$scratch/svc/prog" c="$scratch/svc/tabdef"
  curl -sS -f -o "$c/versao.zip" "${base}contabilidade/tavo8zip/versao.zip"
  bsdtar -xf "$c/versao.zip" -C "$c"
  for i in $(seq 0 $((modules - 1))); do
    m=$(printf 'mod%02d' "$i")
    curl -sS -f -o "$p/$m.zip" "${base}contabilidade/tavo8zip/$m.zip"
    bsdtar -xf "$p/$m.zip" -C "$p"
  done
}
# The same with one curl for every package (one kept connection, as the
# executable has), then bsdtar on each: what a shell can do at best.
pipeline_batched() {
  local p="$scratch/svc/prog" c="$scratch/svc/tabdef" args=()
  curl -sS -f -o "$c/versao.zip" "${base}contabilidade/tavo8zip/versao.zip"
  bsdtar -xf "$c/versao.zip" -C "$c"
  for i in $(seq 0 $((modules - 1))); do
    m=$(printf 'mod%02d' "$i")
    args+=(-o "$p/$m.zip" "${base}contabilidade/tavo8zip/$m.zip")
  done
  curl -sS -f "${args[@]}"
  for f in "$p"/mod*.zip; do bsdtar -xf "$f" -C "$p"; done
}
theirs() {  # PIPELINE
  service no
  local start end
  start=$(date +%s.%N); "$1"; end=$(date +%s.%N)
  verify "$1"
  echo "$end - $start" | bc -l
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bare=(); full=(); pipe=(); batch=(); rss=0; rss_bare=0
for i in $(seq 1 "$rounds"); do
  r=$(ours no); bare+=("${r% *}"); [ "${r#* }" -gt "$rss_bare" ] && rss_bare=${r#* }
  pipe+=("$(theirs pipeline)")
  r=$(ours yes); full+=("${r% *}"); [ "${r#* }" -gt "$rss" ] && rss=${r#* }
  batch+=("$(theirs pipeline_batched)")
done
b=$(printf '%s\n' "${bare[@]}" | median); p=$(printf '%s\n' "${pipe[@]}" | median)
f=$(printf '%s\n' "${full[@]}" | median); q=$(printf '%s\n' "${batch[@]}" | median)
printf 'rounds %d  ours, no archive step:     %s\n' "$rounds" "${bare[*]}"
printf 'rounds %d  curl + bsdtar per module:  %s\n' "$rounds" "${pipe[*]}"
printf 'rounds %d  one curl, then bsdtar:     %s\n' "$rounds" "${batch[*]}"
printf 'rounds %d  ours, whole run:           %s\n' "$rounds" "${full[*]}"
printf 'transfer+unpack: median ours %.2f s  curl+bsdtar %.2f s  ratio %.3f (target <= 1.20)\n' \
  "$b" "$p" "$(echo "$b / $p" | bc -l)"
printf '                 against one curl for all, then bsdtar %.2f s: ratio %.3f\n' "$q" "$(echo "$b / $q" | bc -l)"
printf 'archive step (database created, catalogue archived): %.2f s (whole run %.2f s)\n' "$(echo "$f - $b" | bc -l)" "$f"
printf 'peak RSS of a whole run: %d kB (target <= 65536 kB); without the update database: %d kB\n' \
  "$rss" "$rss_bare"
