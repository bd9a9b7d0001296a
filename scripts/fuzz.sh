#!/usr/bin/env bash
# Fuzzes every parser of outside input with libFuzzer (clang, address and
# undefined-behaviour sanitizers), each target for the given time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   default: 600 s each, every target
#   FUZZ_JOBS=N   targets fuzzed side by side (default: the number of cores)
#   BUILD_DIR=dir the fuzz build (default: ./build-fuzz)
#
# The corpus of each target grows in BUILD_DIR/corpus/TARGET across runs; it
# starts from seeds made by the tests' fixture builders and real archive tools,
# plus the inputs of past findings in fuzz/regressions/TARGET. A crash, hang,
# leak or sanitizer report fails the script; the input that caused it is kept
# in BUILD_DIR/artifacts/ and the log in BUILD_DIR/logs/TARGET.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
shift || true
build_dir=${BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
all_targets=(data_packet filter ini pe_version script_split batch archive cipher proxy_file schedule)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# Packages (clang, libFuzzer) come with the project's set-up; the fuzz build
# is its own tree, compiled by clang.
"$root/scripts/setup.sh" --packages-only
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_FUZZ=ON -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target fuzzers

seeds=$build_dir/seeds
rm -rf "$seeds"
"$build_dir/fuzz/fuzz_seeds" "$seeds"
# Archives made by the real tools: a folder tree with a UTF-8 name, an empty
# file and an executable, as zip, 7z and tar, plus the suite's RAR fixtures.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/pasta/sub"
printf 'MZ programa' >"$tree/pasta/programa.exe"
chmod 755 "$tree/pasta/programa.exe"
printf 'ajuda\r\n' >"$tree/pasta/sub/Ajuda Técnica.txt"
: >"$tree/pasta/vazio.dat"
mkdir -p "$seeds/archive"
(cd "$tree" && zip -qr "$seeds/archive/pacote.zip" pasta && 7zz a -bd -bso0 "$seeds/archive/pacote.7z" pasta \
  && bsdtar -cf "$seeds/archive/pacote.tar" pasta)
cp "$root"/tests/update/fixtures/*.rar "$seeds/archive/"
cp "$root"/examples/*.ini "$seeds/ini/"

mkdir -p "$build_dir/logs" "$build_dir/artifacts"
# The archive and batch targets write files for every input: memory is faster.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
run_one() {
  local t=$1 corpus=$build_dir/corpus/$1 log=$build_dir/logs/$1.log
  local extra=()
  mkdir -p "$corpus"
  [ -d "$root/fuzz/regressions/$t" ] && extra+=("$root/fuzz/regressions/$t")
  # The first folder takes what the run finds; the others are only read.
  if "$build_dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build_dir/artifacts/$t-" "$corpus" "$seeds/$t" "${extra[@]}" >"$log" 2>&1; then
    local execs cov
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    printf 'fuzz %-13s ok      %4ss  %10s executions  coverage %s edges  corpus %s inputs\n' \
      "$t" "$seconds" "${execs:-?}" "${cov:-?}" "$(ls "$corpus" | wc -l)"
  else
    printf 'fuzz %-13s FAILED  see %s\n' "$t" "$log"
    grep -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|deadly signal|ALARM|Timeout|out-of-memory' "$log" || tail -20 "$log"
    return 1
  fi
}

failed=0
running=0
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz: no target named '$t' (${all_targets[*]})" >&2; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || { echo "fuzz: a target failed" >&2; exit 1; }
