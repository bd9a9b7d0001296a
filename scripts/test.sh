#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: set-up, build, every test.
# Tests that need servers start them from scripts/ themselves, on loopback.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
cd "$build_dir"
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
