#!/usr/bin/env bash
# Builds the libraries of the Windows cross-build (x86_64-w64-mingw32, static
# archives only) from Debian's own source packages into one prefix outside the
# clone, and prints the prefix's absolute path as the last line of stdout;
# everything else goes to stderr.
#
#   prefix=$(scripts/windows-deps.sh | tail -1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH="$prefix"
#
# The toolchain file confines find_package() to the mingw sysroot, so the
# project includes "$prefix/tavo-win-deps.cmake" first (see that file).
#
# The prefix is ${TAVO_WIN_DEPS_DIR:-${XDG_CACHE_HOME:-~/.cache}/tavo-updater/win-deps}/KEY,
# KEY a hash of this script, the toolchain file and the versions of the source
# packages and of the compiler: a changed recipe or a Debian update builds a
# new prefix, an unchanged one is reused at once. A prefix counts only once its
# stamp is written, last; one that a killed run left half-built is thrown away
# by the next run. Runs at the same time wait for each other.
#
# What a static link against the prefix needs (tavo-win-deps.cmake in the
# prefix puts it on the imported targets, so a CMake build only links them):
#
#   libarchive  define LIBARCHIVE_STATIC (archive.h declares dllimport without it);
#               link libarchive.a libbz2.a liblzma.a libz.a -lbcrypt -ladvapi32
#               (bcrypt: WinZip AES; advapi32: the random numbers and hashes)
#   libcurl     define CURL_STATICLIB (curl.h, likewise);
#               link libcurl.a libz.a -lws2_32 -lcrypt32 -ladvapi32 -lbcrypt
#               (Schannel loads secur32.dll at run time: no -lsecur32. curl's
#               own CMake config also lists winmm, which nothing uses.)
#   liblzma     define LZMA_API_STATIC, only for code that includes lzma.h
#   pugixml     nothing
#   gtest/gmock nothing (Win32 threads; GTEST_HAS_PTHREAD is 0 on both sides)
#
# zlib is Debian's libz-mingw-w64-dev in /usr/x86_64-w64-mingw32, whose lib
# folder also holds libz.dll.a: link libz.a by name or the program needs
# zlib1.dll. The prefix's include folder also carries SimpleIni.h and
# Firebird's API headers, so a Windows build never looks in /usr/include.
#
# Certificates: libcurl verifies with Schannel against the Windows store; no
# CA file is compiled in. Under Wine that default check accepts any server
# certificate (a self-signed one too); with CURLOPT_CAINFO curl checks the
# chain itself, and (seen under Wine) matches host names but not IP addresses.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$root/scripts/windows-deps.sh"
toolchain="$root/cmake/mingw-w64.cmake"
triple=x86_64-w64-mingw32
sysroot=/usr/$triple
cc=$triple-gcc-posix
sources=(xz-utils bzip2 libarchive pugixml curl)

# stdout carries the prefix alone; apt, configure and the compilers talk on stderr.
exec 3>&1 1>&2

say() { printf 'windows-deps: %s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

made_policy= work= lanes=()
cleanup() {
  local lane
  [ -n "$made_policy" ] && as_root rm -f /usr/sbin/policy-rc.d
  # An interrupted run stops its builds before it removes what they write in.
  for lane in "${lanes[@]}"; do kill -- -"$lane" 2>/dev/null || true; done
  wait
  if [ -n "$work" ]; then
    rm -rf "$work"
    [ -e "$stamp" ] || rm -rf "$prefix"
  fi
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cache_dir=${TAVO_WIN_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavo-updater/win-deps}
mkdir -p "$cache_dir"
cache_dir=$(cd "$cache_dir" && pwd -P)

# One run at a time: the package install, the apt sources and the prefix are shared.
exec 9>"$cache_dir/.lock"
if ! flock -n 9; then
  say "waiting for another run to finish"
  flock 9
fi

apt_updated=
apt_update() {
  [ -n "$apt_updated" ] || as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt_updated=1
}

install_packages() {
  local wanted p missing=()
  wanted=$(sed 's/#.*//' "$root/scripts/packages/windows.txt" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  # Packages must not start daemons of their own.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
    as_root chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  if [ -n "$made_policy" ]; then as_root rm -f /usr/sbin/policy-rc.d; made_policy=; fi
}

deb_src=/etc/apt/sources.list.d/tavo-deb-src.sources

# The machine's deb entries again as deb-src, in deb822 form: from the .sources
# files as they are, from one-line entries field by field.
deb_src_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$deb_src" ] && cat "$f" && printf '\n\n'
  done | awk '
    BEGIN { RS = ""; FS = "\n" }
    {
      body = ""; deb = 0; enabled = 1
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[ \t]*#/) continue
        if ($i ~ /^Types:/) { if ($i ~ /[: \t]deb([ \t]|$)/) deb = 1; continue }
        if (tolower($i) ~ /^enabled:[ \t]*no/) enabled = 0
        body = body $i "\n"
      }
      if (deb && enabled) printf "%sTypes: deb-src\n%s", (n++ ? "\n" : ""), body
    }'
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
    BEGIN { name["arch"] = "Architectures"; name["lang"] = "Languages"; name["target"] = "Targets" }
    $1 == "deb" {
      line = $0; sub(/^[ \t]*deb[ \t]+/, "", line); opts = ""
      if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
      n = split(line, f, " ")
      printf "\nTypes: deb-src\nURIs: %s\nSuites: %s\n", f[1], f[2]
      if (n > 2) { printf "Components:"; for (i = 3; i <= n; i++) printf " %s", f[i]; printf "\n" }
      m = split(opts, o, " ")
      for (i = 1; i <= m; i++) {
        k = substr(o[i], 1, index(o[i], "=") - 1); v = substr(o[i], index(o[i], "=") + 1)
        printf "%s: %s\n", (k in name ? name[k] : k), v
      }
    }'
}

# Writes the deb-src entries unless the machine has some; true when it wrote them.
write_deb_src() {
  local text
  [ ! -e "$deb_src" ] || return 1
  if grep -Eqs '^[[:space:]]*(Types:.*[[:space:]]deb-src([[:space:]]|$)|deb-src[[:space:]])' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    return 1
  fi
  text=$(deb_src_entries | sed '/./,$!d')
  if [ -z "$text" ]; then say "no deb entries in /etc/apt to mirror as deb-src"; exit 1; fi
  say "enabling Debian source packages ($deb_src)"
  printf '%s\n' "$text" | as_root tee "$deb_src" >/dev/null || { say "cannot write $deb_src"; exit 1; }
}

# The sources file first, so that an install's apt-get update also reads it.
new_deb_src=
write_deb_src && new_deb_src=1
install_packages
# Also when the lists are gone (an image that cleans /var/lib/apt/lists).
if [ -n "$new_deb_src" ] || ! apt-cache showsrc --only-source libarchive 2>/dev/null | grep -q '^Package:'; then
  apt_update
fi

# The exact source versions apt-get source would fetch now, as name_version.dsc.
mapfile -t dscs < <(apt-get source --print-uris -qq "${sources[@]}" | awk '$2 ~ /\.dsc$/ { print $2 }')
if [ ${#dscs[@]} -ne ${#sources[@]} ]; then
  say "apt-get source does not know all of ${sources[*]}"
  exit 1
fi
binaries=$(dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
  mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest libsimpleini-dev firebird-dev cmake)
key=$({ cat "$self" "$toolchain"; printf '%s\n' "${dscs[@]}" "$binaries"; } | sha256sum | cut -c1-12)
prefix=$cache_dir/$key
stamp=$prefix/tavo-win-deps.stamp

if [ -e "$stamp" ]; then
  say "up to date: $prefix"
  echo "$prefix" >&3
  exit 0
fi

# Under the lock any other scratch folder or unstamped prefix is a dead run's.
for d in "$cache_dir"/*; do
  name=${d##*/}
  if [[ $name =~ ^build\.......$ ]] || { [[ $name =~ ^[0-9a-f]{12}$ ]] && [ ! -e "$d/tavo-win-deps.stamp" ]; }; then
    rm -rf "$d"
  fi
done
work=$(mktemp -d "$cache_dir/build.XXXXXX")
mkdir -p "$work/src" "$prefix/include" "$prefix/lib"
# Two lanes of builds run side by side (below), each with half the cores: a
# configure step is a long queue of small compiler runs that keeps one core
# busy, and two of them at once keep both busy.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1
total_start=$SECONDS

# Should a configure step's try_run start Wine (the toolchain's emulator), its
# Wine prefix goes in the scratch folder, not in $HOME.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all

# step NAME FUNCTION: runs it with its output in a log, prints its time (and
# the processor time, which tells a slow step from a busy machine), and shows
# the end of the log when it fails.
step() {
  local name=$1 rc TIMEFORMAT='%R %U %S'
  shift
  set +e
  # Without the lock's descriptor: a daemon started on the way (wineserver)
  # must not hold the lock after this run.
  { time { (set -e; "$@") >"$work/$name.log" 2>&1 3>&- 9>&-; }; } 2>"$work/$name.time"
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    say "$name failed; the end of $name.log:"
    tail -n 40 "$work/$name.log" >&2
    exit 1
  fi
  say "$(awk -v n="$name" '{ printf "%-12s %4.0f s  (processor %4.0f s)", n, $1, $2 + $3 }' "$work/$name.time")"
}

srcdir() { local d=("$work/src/$1"-*/); printf '%s\n' "${d[0]%/}"; }

cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF)
zlib_args=(-DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a")

fetch_sources() {
  local specs=() d
  for d in "${dscs[@]}"; do d=${d%.dsc}; specs+=("${d%%_*}=${d#*_}"); done
  cd "$work/src"
  apt-get source -q "${specs[@]}"
}

# The CMake build of xz-utils builds the library alone, in a fraction of the
# time its configure script and libtool take; it picks Windows' own (Vista)
# threads, so liblzma needs nothing more to link.
build_lzma() {
  cmake -S "$(srcdir xz-utils)" -B "$work/lzma" "${cmake_common[@]}" -DBUILD_TESTING=OFF
  cmake --build "$work/lzma" -j "$jobs" --target liblzma
  cmake --install "$work/lzma" --component liblzma_Development
}

# bzip2 has no build system worth running for a library of seven files. Its
# header declares function pointers on Windows unless BZ_EXPORT is defined, so
# it is compiled (here and in libarchive) with BZ_EXPORT and not installed:
# nothing but libarchive includes it.
build_bzip2() {
  local src
  src=$(srcdir bzip2)
  mkdir "$work/bzip2" && cd "$work/bzip2"
  "$cc" -O2 -DBZ_EXPORT -c "$src"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
  $triple-ar rcs "$prefix/lib/libbz2.a" ./*.o
}

# CNG (bcrypt) decrypts WinZip AES entries. libarchive's check for it asks for
# Bcrypt.h, which only a case-insensitive file system finds (the sources
# include bcrypt.h): a one-line Bcrypt.h in a scratch folder answers it.
# Windows converts file names itself, so no iconv; no regex library either,
# only the tools use one. LZMA_API_STATIC given outright: libarchive's probe
# for it links without it too (ld's auto-import) and then leaves it out.
# Debian's mingw zlib uses the C calling convention: answering the ZLIB_WINAPI
# question spares a Wine start in the middle of the configure step.
build_libarchive() {
  local src
  src=$(srcdir libarchive)
  mkdir -p "$work/shim"
  echo '#include <bcrypt.h>' >"$work/shim/Bcrypt.h"
  cmake -S "$src" -B "$work/libarchive" "${cmake_common[@]}" "${zlib_args[@]}" \
    -DCMAKE_C_FLAGS="-I$work/shim -DBZ_EXPORT -DLZMA_API_STATIC" \
    -DZLIB_WINAPI:INTERNAL= -DZLIB_WINAPI_WITH_LIB:INTERNAL="$sysroot/lib/libz.a" \
    -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
    -DBZIP2_INCLUDE_DIR="$(srcdir bzip2)" -DBZIP2_LIBRARY_RELEASE="$prefix/lib/libbz2.a" \
    -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_CNG=ON \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF \
    -DENABLE_LZO=OFF -DENABLE_ZSTD=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF \
    -DENABLE_LIBGCC=OFF -DPOSIX_REGEX_LIB=NONE -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF
  # The project always builds a DLL beside the static library; only the
  # latter is wanted, under the name FindLibArchive looks for.
  cmake --build "$work/libarchive" -j "$jobs" --target archive_static
  install -m 644 "$work/libarchive/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  install -m 644 "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
  mkdir -p "$prefix/lib/pkgconfig"
  sed -e 's/^Cflags:.*/& -DLIBARCHIVE_STATIC/' -e 's/-lBcrypt/-lbcrypt/' \
    "$work/libarchive/build/pkgconfig/libarchive.pc" \
    >"$prefix/lib/pkgconfig/libarchive.pc"
}

build_pugixml() {
  cmake -S "$(srcdir pugixml)" -B "$work/pugixml" "${cmake_common[@]}" -DPUGIXML_BUILD_TESTS=OFF
  cmake --build "$work/pugixml" -j "$jobs"
  cmake --install "$work/pugixml"
}

build_curl() {
  # No CA bundle or path: left to detection, the build machine's
  # /etc/ssl/certs/ca-certificates.crt would be compiled in, and Schannel
  # would then verify against a file no Windows machine has.
  cmake -S "$(srcdir curl)" -B "$work/curl" "${cmake_common[@]}" "${zlib_args[@]}" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_DICT=ON \
    -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON \
    -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_SMB=ON \
    -DCURL_DISABLE_FILE=ON
  cmake --build "$work/curl" -j "$jobs"
  cmake --install "$work/curl"
  # curl's CMake build leaves the static define out of libcurl.pc.
  sed -i 's/^Cflags:.*/& -DCURL_STATICLIB/' "$prefix/lib/pkgconfig/libcurl.pc"
}

build_googletest() {
  # On MinGW GoogleTest ignores gtest_disable_pthreads and uses Win32 threads,
  # which is also what its headers choose in the programs that use it.
  cmake -S /usr/src/googletest -B "$work/googletest" "${cmake_common[@]}" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  cmake --build "$work/googletest" -j "$jobs"
  cmake --install "$work/googletest"
}

copy_headers() {
  cp /usr/include/SimpleIni.h "$prefix/include/"
  cp -r /usr/include/firebird "$prefix/include/"
  cp /usr/include/ibase.h /usr/include/iberror.h /usr/include/ib_util.h "$prefix/include/"
}

write_cmake_file() {
  cat >"$prefix/tavo-win-deps.cmake" <<'EOF'
# Static Windows (x86_64-w64-mingw32) libraries made by scripts/windows-deps.sh.
# Include this file after project() in a build configured with
# cmake/mingw-w64.cmake, before the find_package() calls:
#
#   include(<prefix>/tavo-win-deps.cmake)
#
# The toolchain file keeps every search inside the mingw sysroot (a
# CMAKE_PREFIX_PATH outside it is looked for under the sysroot); this file
# adds its own folder as a second root, so find_package(), find_path() and
# find_library() see the prefix, and prefers static archives. Then it gives the
# imported targets what a static link needs:
#
#   LibArchive::LibArchive  LIBARCHIVE_STATIC; bz2 LibLZMA::LibLZMA ZLIB::ZLIB bcrypt advapi32
#   CURL::libcurl           CURL_STATICLIB; ZLIB::ZLIB ws2_32 crypt32 advapi32 bcrypt (and an
#                           unused winmm; curl's own config)
#   LibLZMA::LibLZMA        LZMA_API_STATIC
#   pugixml::pugixml        (pugixml's own config)
#   GTest::gtest, GTest::gtest_main, GTest::gmock, GTest::gmock_main through
#   find_package(GTest) (GoogleTest's own config)
include_guard(GLOBAL)

get_filename_component(TAVO_WIN_DEPS_DIR "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH "${TAVO_WIN_DEPS_DIR}")
# Windows-GNU.cmake puts .dll.a first whatever the toolchain file says, and the
# mingw sysroot holds libz.dll.a beside libz.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
set_property(TARGET LibLZMA::LibLZMA APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)

find_package(LibArchive 3.6 REQUIRED)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  "${TAVO_WIN_DEPS_DIR}/lib/libbz2.a" LibLZMA::LibLZMA ZLIB::ZLIB bcrypt advapi32)

find_package(CURL 7.88 CONFIG REQUIRED)
find_package(pugixml 1.13 CONFIG REQUIRED)
EOF
}

step sources fetch_sources
# libarchive needs liblzma and bzip2 first; the other lane needs nothing. Each
# lane gets a process group of its own (set -m), so that cleanup can stop it
# with all its compilers.
set -m
(step liblzma build_lzma; step bzip2 build_bzip2; step libarchive build_libarchive) &
lanes+=($!)
(step curl build_curl; step pugixml build_pugixml; step googletest build_googletest; step headers copy_headers) &
lanes+=($!)
set +m
# The first lane to fail ends the run; cleanup stops the other one.
for _ in "${lanes[@]}"; do wait -n || exit 1; done
lanes=()
write_cmake_file

{ printf '%s\n' "${dscs[@]}" "$binaries"; date -u +'built %Y-%m-%dT%H:%M:%SZ'; } >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
say "$(printf '%-12s %4d s' total $((SECONDS - total_start))) -> $prefix"
echo "$prefix" >&3
