#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: set-up, build, every test,
# then the same suite again in a build with address and undefined-behaviour
# sanitizers, then a short run of every fuzz target, then the Windows
# program cross-built with mingw-w64 and its suite under Wine. Tests that need
# servers start them from scripts/ themselves, on loopback.
#
#   scripts/test.sh [CTEST ARGS...]
#   TAVO_TEST_SANITIZERS=0   skip the sanitizer build and its run
#   TAVO_TEST_FUZZ=0         skip the fuzz smoke (TAVO_FUZZ_SECONDS: time per target, 20)
#   TAVO_TEST_WINDOWS=0      skip the Windows build and its run under Wine
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
asan_dir=${ASAN_BUILD_DIR:-$root/build-asan}
failed=()
timings=()

phase() {  # phase NAME COMMAND...: runs it, notes its time and outcome
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then timings+=("$name: $((SECONDS - start)) s"); else
    timings+=("$name: $((SECONDS - start)) s, FAILED"); failed+=("$name"); fi
}

suite() {  # suite BUILD_DIR [CTEST ARGS...]
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@")
}

sanitizer_suite() {
  BUILD_DIR=$asan_dir TAVO_CMAKE_ARGS="-DTAVO_SANITIZE=ON -DTAVO_BUILD_BENCH=OFF ${TAVO_CMAKE_ARGS:-}" "$root/scripts/setup.sh" &&
  # Children (the service, the tools) inherit these.
  # Leak checking is off here: LeakSanitizer's own tracer crashes at the exit
  # of some processes that ran the Firebird engine ("Tracer caught signal
  # 11"), failing tests that passed. Leaks are watched by the fuzz targets
  # (libFuzzer checks them) and by the simulated year's memory figures; set
  # ASAN_OPTIONS=detect_leaks=1 with tests/sanitizers/lsan.supp to look.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:strict_string_checks=1} \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    suite "$asan_dir" "$@"
}

phase "build" "$root/scripts/setup.sh"
[ ${#failed[@]} -eq 0 ] || exit 1
phase "tests" suite "$build_dir" "$@"
[ "${TAVO_TEST_SANITIZERS:-1}" = 0 ] || phase "sanitizer build and tests" sanitizer_suite "$@"
[ "${TAVO_TEST_FUZZ:-1}" = 0 ] || phase "fuzz smoke" env FUZZ_JOBS="$(nproc)" "$root/scripts/fuzz.sh" "${TAVO_FUZZ_SECONDS:-20}"
[ "${TAVO_TEST_WINDOWS:-1}" = 0 ] || phase "Windows build and tests under Wine" "$root/scripts/windows-test.sh"

printf '%s\n' "== times" "${timings[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
