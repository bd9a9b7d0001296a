#!/usr/bin/env bash
# Makes a fresh Debian 12 machine ready and builds the project. Safe to run
# again: packages already installed are not touched, the build is incremental.
#
#   scripts/setup.sh            configure and build everything into ./build
#   scripts/setup.sh TARGET...  the same, building only the named targets
#   scripts/setup.sh --packages-only   packages and locales, no build
#   BUILD_DIR=dir scripts/setup.sh
#
# Packages are listed one per line in scripts/packages/*.txt; scripts in
# scripts/setup.d/pre-*.sh run before the install (debconf answers),
# post-*.sh after it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

wanted=$(sed 's/#.*//' "$root"/scripts/packages/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

for hook in "$root"/scripts/setup.d/pre-*.sh; do [ -e "$hook" ] && bash "$hook"; done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Packages must not start daemons of their own: the tests start their servers.
  policy=/usr/sbin/policy-rc.d; made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null; as_root chmod 755 "$policy"; made_policy=1
  fi
  trap '[ -n "$made_policy" ] && as_root rm -f "$policy"' EXIT
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
  as_root apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for hook in "$root"/scripts/setup.d/post-*.sh; do [ -e "$hook" ] && bash "$hook"; done

# Locales the tests format with: the service must behave the same under each.
# locale -a lists them with the charset lower case and without hyphens.
for wanted_locale in pt_BR:UTF-8 pt_BR:ISO-8859-1 es_ES:UTF-8; do
  name=${wanted_locale%%:*} charset=${wanted_locale#*:}
  listed="$name.$(printf '%s' "$charset" | tr -d '-' | tr '[:upper:]' '[:lower:]')"
  if ! locale -a 2>/dev/null | grep -qix "$listed"; then
    echo "setup: generating the $name.$charset locale"
    as_root localedef -i "$name" -f "$charset" "$name.$charset"
  fi
done

[ "${1:-}" = "--packages-only" ] && exit 0

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVO_WARNINGS_AS_ERRORS=$werror ${TAVO_CMAKE_ARGS:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
