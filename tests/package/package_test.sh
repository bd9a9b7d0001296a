#!/usr/bin/env bash
# package_test.sh BUILD_DIR: builds the .deb from BUILD_DIR, installs it into a
# scratch root (never the real system), checks what landed where, runs the
# installed executable's /INSTALL and /UNINSTALL against a scratch unit folder,
# verifies the packaged unit and the one /INSTALL writes with systemd-analyze,
# then purges the package. Everything lives in one temporary folder, removed
# at the end whatever happens.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg dpkg-deb systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# 1. The package.
if ! (cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2; fail "cpack could not build the package"
fi
debs=("$work"/pkg/tavo-updater_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single tavo-updater .deb: $(ls "$work/pkg")"
deb=${debs[0]}

# 2. Its runtime dependencies, by their Debian 12 names.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libcurl4 libarchive13 libpugixml1v5 libfbclient2 smbclient libssl3; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

# 3. A real dpkg install into a scratch root. The maintainer scripts run
# outside a chroot (the scratch root has no shell) and see DPKG_ROOT, which
# tells them to leave the running system's systemd alone. --force-depends: the
# scratch root's own package database is empty.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_root() {
  local extra=()
  [ "$(id -u)" -eq 0 ] || extra+=(--force-not-root)
  dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless --force-depends \
    --path-include='/usr/share/doc/tavo-updater/*' "${extra[@]}" "$@"
}
dpkg_root -i "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log" >&2; fail "dpkg --root -i failed"; }
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' tavo-updater | grep -q 'install ok installed' \
  || fail "the scratch root's dpkg does not list tavo-updater as installed"

exe=$root/usr/bin/tavo-updater
unit=$root/usr/lib/systemd/system/dmDOWNLOAD_TAVO8_SV.service
examples=$root/usr/share/doc/tavo-updater/examples
[ -x "$exe" ] || fail "no executable at /usr/bin/tavo-updater"
[ -f "$unit" ] || fail "no unit at /usr/lib/systemd/system"
[ -d "$root/var/lib/tavo-updater" ] || fail "no service folder /var/lib/tavo-updater"
[ "$(stat -c %a "$examples/DOWNLOAD_TAVO8_SV.ini")" = 600 ] || fail "the example DOWNLOAD_TAVO8_SV.ini is not mode 0600"
[ -f "$examples/downloadftp.ini" ] || fail "no example downloadftp.ini"
grep -qx 'ExecStart=/usr/bin/tavo-updater --service-dir /var/lib/tavo-updater' "$unit" \
  || fail "the packaged unit's ExecStart is not the installed executable: $(grep ExecStart "$unit")"
"$exe" --version | grep -q '^tavo-updater ' || fail "the installed executable does not run"

# 4. The installed executable registers and removes its unit.
units=$work/units svc=$work/service
mkdir -p "$svc"
TAVO_UNIT_DIR=$units "$exe" /INSTALL /SILENT --service-dir "$svc" || fail "/INSTALL failed"
written=$units/dmDOWNLOAD_TAVO8_SV.service
[ -f "$written" ] || fail "/INSTALL wrote no unit in TAVO_UNIT_DIR"

# 5. Both units pass systemd-analyze verify without a word (it reports bad
# values as warnings and still exits 0). verify insists that ExecStart's
# program exists, and the packaged unit's /usr/bin/tavo-updater exists only in
# the scratch root: its copy for verify names that file instead (verify
# --root would want a whole systemd installation in the scratch root).
verify() {
  local out
  out=$(systemd-analyze verify "$1" 2>&1) || { echo "$out" >&2; return 1; }
  [ -z "$out" ] || { echo "$out" >&2; return 1; }
}
mkdir "$work/verify"
sed "s#^ExecStart=/usr/bin/tavo-updater #ExecStart=$exe #" "$unit" >"$work/verify/dmDOWNLOAD_TAVO8_SV.service"
grep -q "^ExecStart=$exe " "$work/verify/dmDOWNLOAD_TAVO8_SV.service" || fail "could not point the unit's copy at the scratch root"
verify "$work/verify/dmDOWNLOAD_TAVO8_SV.service" || fail "the packaged unit does not verify"
verify "$written" || fail "the unit /INSTALL wrote does not verify"

# The two units differ only in where the executable and the service folder are.
service_section() { sed -n '/^\[Service\]/,/^\[/p' "$1" | grep -Ev '^(ExecStart|ReadWritePaths)='; }
diff <(service_section "$unit") <(service_section "$written") >&2 \
  || fail "the packaged unit and /INSTALL's unit differ in more than paths"
grep -q '^ProtectSystem=' "$unit" && grep -q '^NoNewPrivileges=yes' "$unit" && grep -q '^PrivateTmp=yes' "$unit" \
  && grep -q '^Restart=on-failure' "$unit" || fail "the unit lacks its restart policy or hardening"

TAVO_UNIT_DIR=$units "$exe" /UNINSTALL /SILENT || fail "/UNINSTALL failed"
[ ! -e "$written" ] || fail "/UNINSTALL left the unit behind"

# 6. Purging the package takes its files away again.
dpkg_root -P tavo-updater >"$work/dpkg-purge.log" 2>&1 || { cat "$work/dpkg-purge.log" >&2; fail "dpkg --root -P failed"; }
[ ! -e "$exe" ] && [ ! -e "$unit" ] || fail "purging left files behind"
echo "package test passed: $(basename "$deb")"
