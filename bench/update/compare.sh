#!/usr/bin/env bash
# Extracts one zip of many files (default 2,000 files of 100 KiB of mixed,
# partly compressible data: about 200 MiB unpacked) with the project's archive
# tool and with `bsdtar -xf`, alternately, into fresh folders, and prints the
# median time of each and their ratio.
#   bench/update/compare.sh PATH/TO/archive_extract [FILES] [KIB_PER_FILE] [ROUNDS]
# BENCH_DIR picks the file system to measure on (default: $TMPDIR or /tmp).
set -euo pipefail
tool=$(realpath "$1"); files=${2:-2000}; kib=${3:-100}; rounds=${4:-5}
scratch=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bench-update.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
command -v bc >/dev/null || { echo "bc is needed" >&2; exit 1; }

# Mixed data: each file is half random bytes and half text, so deflate works
# as it does on programs and documents.
mkdir -p "$scratch/src"
head -c "$((files * kib * 512))" /dev/urandom >"$scratch/random.bin"
python3 - "$scratch/src" "$scratch/random.bin" "$files" "$kib" <<'PY'
import os, sys
src, rnd, files, kib = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
half = kib * 512
words = b"modulo versao atualizacao contabilidade balancete lancamento razao diario "
with open(rnd, "rb") as r:
    for i in range(files):
        folder = os.path.join(src, "pasta%02d" % (i % 20), "sub%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        text = (words * (half // len(words) + 1))[:half]
        with open(os.path.join(folder, "arquivo%05d.dat" % i), "wb") as f:
            f.write(r.read(half))
            f.write(text)
PY
(cd "$scratch/src" && zip -qr "$scratch/pacote.zip" .)
rm -rf "$scratch/src" "$scratch/random.bin"
echo "archive: $(du -m "$scratch/pacote.zip" | cut -f1) MiB packed, $files files of $kib KiB"

run() {  # prints seconds
  local dest="$scratch/out"
  rm -rf "$dest"; mkdir -p "$dest"; sync
  local start end
  start=$(date +%s.%N)
  "$@" "$dest" >/dev/null 2>"$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bsdtar_x() { bsdtar -xf "$scratch/pacote.zip" -C "$1"; }
ours_x() { "$tool" "$scratch/pacote.zip" "$1"; }

ours=(); theirs=()
for i in $(seq 1 "$rounds"); do
  ours+=("$(run ours_x)")
  theirs+=("$(run bsdtar_x)")
done
# Both must have written the same tree.
mkdir -p "$scratch/a" "$scratch/b"
ours_x "$scratch/a"; bsdtar_x "$scratch/b"
diff -r "$scratch/a" "$scratch/b" >/dev/null || { echo "outputs differ" >&2; exit 1; }
rm -rf "$scratch/a" "$scratch/b"
o=$(printf '%s\n' "${ours[@]}" | median); t=$(printf '%s\n' "${theirs[@]}" | median)
printf 'rounds %d  ours: %s\n' "$rounds" "${ours[*]}"
printf 'rounds %d  bsdtar: %s\n' "$rounds" "${theirs[*]}"
printf 'median ours %.3f s  bsdtar %.3f s  ratio %.3f (target <= 1.10)\n' "$o" "$t" "$(echo "$o / $t" | bc -l)"
