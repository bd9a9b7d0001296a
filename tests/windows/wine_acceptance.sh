#!/usr/bin/env bash
# The Windows program as a service under Wine, from outside, through the
# executable, the service control manager (sc.exe) and the files it writes:
#   1. /INSTALL registers the service; sc query and the registry show it;
#   2. sc start runs it, sc stop ends it and its process;
#   3. under the service control manager, with one-second ticks and a clock
#      started in a scheduled minute, a tick runs and saves its run log;
#   4. /UNINSTALL stops the running service and removes it;
#   5. --tick --at writes the run log in the Windows form (CR LF, Windows-1252);
#   6. --run-now against a vendor site served on loopback by the Linux side
#      installs the modules into a program folder inside the prefix; a second
#      release replaces exactly the changed module, keeping no "_old" copy.
#
#   7. the NSIS installer registers the service, its uninstaller removes it.
#
#   wine_acceptance.sh WINDOWS_EXE LINUX_BUILD_DIR SOURCE_DIR [SETUP_EXE]
set -euo pipefail
exe_unix=$1 linux_dir=$2 src=$3 setup_unix=${4:-}
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=${WINEDEBUG:--all}

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { wine "$@" 2>/dev/null | tr -d '\r'; }

work_unix="$WINEPREFIX/drive_c/tavo-acceptance"
work='C:\tavo-acceptance'
rm -rf "$work_unix"
mkdir -p "$work_unix/bin" "$work_unix/servico"
cp "$exe_unix" "$work_unix/bin/tavo-updater.exe"
exe="$work\\bin\\tavo-updater.exe"
svc_unix="$work_unix/servico" svc="$work\\servico"
key=dmDOWNLOAD_TAVO8_SV

state() { win sc query "$key" | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
wait_state() {  # wait_state STATE SECONDS
  for _ in $(seq $(($2 * 4))); do [ "$(state)" = "$1" ] && return 0; sleep 0.25; done
  return 1
}

running() { pgrep -f 'tavo-acceptance.bin.tavo-updater.exe' >/dev/null; }
registry() { win reg query "HKLM\\SYSTEM\\CurrentControlSet\\Services\\$1"; }

echo "== 1. /INSTALL"
printf '[COFIG]\r\nDownload_Semana=SEG\r\nDownload_Hora=08:00\r\n' >"$svc_unix/TAVO.INI"
printf '[SERVICO]\r\nINTERVALO_TICK=1\r\n' >"$svc_unix/DOWNLOAD_TAVO8_SV.ini"
out=$(win "$exe" /INSTALL --service-dir "$svc") || fail "/INSTALL exit code $?: $out"
grep -q "Service installed successfully" <<<"$out" || fail "no confirmation: $out"
win sc query "$key" | grep -q "SERVICE_NAME: $key" || fail "sc query does not show $key"
reg=$(registry "$key")
grep -q "DisplayName *REG_SZ *DOWNLOAD_TAVO8_SV" <<<"$reg" || fail "display name: $reg"
grep -q "ImagePath *REG_SZ *$(sed 's/\\/\\\\/g' <<<"$exe") --service-dir $(sed 's/\\/\\\\/g' <<<"$svc")" <<<"$reg" ||
  fail "command line: $reg"
grep -q "Start *REG_DWORD *0x2" <<<"$reg" || fail "not started with Windows: $reg"

echo "== 2. sc start, sc stop"
win sc start "$key" >/dev/null || true
wait_state RUNNING 20 || fail "the service did not start: $(state)"
running || fail "no tavo-updater.exe process while RUNNING"
win sc stop "$key" >/dev/null || true
wait_state STOPPED 60 || fail "the service did not stop: $(state)"
for _ in $(seq 40); do running || break; sleep 0.25; done
running && fail "tavo-updater.exe still runs after the stop"

echo "== 3. ticks under the service control manager"
# The same program registered once more with a clock that starts in a
# scheduled minute (--at), which /INSTALL does not offer: with one-second
# ticks the first tick runs and saves that run's log.
log="$svc_unix/DownloadLog/LOG_20250120_0800.TXT"
rm -rf "$svc_unix/DownloadLog"
win sc create tavo_acceptance binPath= "\"$exe\" --service-dir $svc --at \"2025-01-20 08:00\"" >/dev/null
win sc start tavo_acceptance >/dev/null || true
for _ in $(seq 120); do [ -s "$log" ] && break; sleep 0.25; done
[ -s "$log" ] || fail "no tick ran within 30 s"
win sc stop tavo_acceptance >/dev/null || true
for _ in $(seq 240); do win sc query tavo_acceptance | grep -q "STOPPED" && break; sleep 0.25; done
win sc query tavo_acceptance | grep -q "STOPPED" || fail "the ticking service did not stop"
win sc delete tavo_acceptance >/dev/null
echo "   tick's run log: $(iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r' | grep -v '^ *$' | head -n 2 | tr '\n' ' ')"

echo "== 4. /UNINSTALL of a running service"
win sc start "$key" >/dev/null || true
wait_state RUNNING 20 || fail "the service did not start again: $(state)"
win "$exe" /UNINSTALL /SILENT >/dev/null || fail "/UNINSTALL failed"
if win sc query "$key" | grep -q "SERVICE_NAME: $key"; then fail "the service is still registered"; fi
for _ in $(seq 40); do running || break; sleep 0.25; done
running && fail "tavo-updater.exe still runs after /UNINSTALL"

echo "== 5. --tick --at"
rm -rf "$svc_unix/DownloadLog"
win "$exe" --service-dir "$svc" --tick --at "2025-01-20 08:00" >/dev/null || true
[ -s "$log" ] || fail "--tick --at saved no run log"
grep -q $'\r$' "$log" || fail "the run log's lines do not end in CR LF"
iconv -f WINDOWS-1252 -t UTF-8 "$log" >/dev/null || fail "the run log is not Windows-1252 text"
if iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 && grep -q $'\xc3' "$log"; then fail "the run log is UTF-8, not Windows-1252"; fi

echo "== 6. --run-now against a loopback vendor site"
site="$work_unix/site"
urls=$("$src/scripts/http-server.sh" start "$site")
trap '"$src/scripts/http-server.sh" stop "$site" >/dev/null 2>&1 || true' EXIT
port=$(sed -n 's/^HTTP_PORT=//p' <<<"$urls")
"$linux_dir/tools/demo_site/tavo-demo-site" --server second --release 1 "$site/www" >/dev/null
# An accented program folder, named in Windows-1252 as an installer writes it.
prog_unix="$work_unix/Contábil/programas" prog="$work\\Contábil\\programas"
base='C:\tavo-acceptance\dados\TAVO_8'
mkdir -p "$prog_unix" "$work_unix/dados/TAVO_8/TABDEF"
printf '[TAVO]\r\nAno=2025\r\nSO_Servidor=WINDOWS\r\nCaminho_Base_Dados=%s\\\r\n' "$base" >"$svc_unix/TAVO.INI"
printf '[LOCAL]\r\nTIPO=2\r\nCAMINHO=%s\\\r\nDEFINICAO=%s\\TABDEF\\\r\nACELERADOR=0\r\n' "$prog" "$base" |
  iconv -f UTF-8 -t WINDOWS-1252 >"$svc_unix/downloadftp.ini"
printf '[SERVIDOR_1]\r\nHTTP=http://127.0.0.1:%s/files/\r\n[SERVIDOR_2]\r\nHTTP=http://127.0.0.1:%s/files/web/\r\n[TRANSFERENCIA]\r\nTEMPO_CONEXAO=10\r\nTEMPO_SEM_PROGRESSO=20\r\n' \
  "$port" "$port" >"$svc_unix/DOWNLOAD_TAVO8_SV.ini"
rm -rf "$svc_unix/DownloadLog"
win "$exe" --service-dir "$svc" --run-now >"$work_unix/run1.txt" || true
[ -f "$prog_unix/contabil.exe" ] || { cat "$svc_unix"/DownloadLog/*.TXT 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8; fail "run 1 did not install contabil.exe"; }
n1=$(find "$prog_unix" -maxdepth 1 -type f | wc -l)
before=$(cd "$prog_unix" && md5sum -- * | sort)
"$linux_dir/tools/demo_site/tavo-demo-site" --server second --release 2 "$site/www" >/dev/null
win "$exe" --service-dir "$svc" --run-now >"$work_unix/run2.txt" || true
after=$(cd "$prog_unix" && md5sum -- * | sort)
changed=$(comm -13 <(echo "$before") <(echo "$after") | awk '{print $2}' | tr '\n' ' ')
# The package stays beside the program, as on Linux.
[ "$changed" = "contabil.zip contabil.exe " ] || fail "release 2 should replace exactly contabil.exe (and its package), changed: '$changed'"
left=$(cd "$prog_unix" && ls -d -- *_old 2>/dev/null || true)
[ -z "$left" ] || fail "copies left aside after a good run: $left"
logs=$(ls "$svc_unix"/DownloadLog/LOG_*.TXT | wc -l)
[ "$logs" -ge 1 ] || fail "the runs saved no run log"
echo "   run 1 installed $n1 files into $prog; run 2 replaced: $changed; run logs: $logs"
if [ -n "$setup_unix" ] && [ ! -f "$setup_unix" ]; then
  echo "== 7. the installer: not built (cmake --build BUILD --target windows-package), skipped"
elif [ -n "$setup_unix" ]; then
  echo "== 7. the installer"
  cp "$setup_unix" "$work_unix/setup.exe"
  win "$work\\setup.exe" /S '/D=C:\tavo-setup' >/dev/null || fail "the installer failed"
  [ -f "$WINEPREFIX/drive_c/tavo-setup/tavo-updater.exe" ] || fail "the installer put no program in C:\\tavo-setup"
  grep -q 'C:\\tavo-setup\\tavo-updater.exe' <<<"$(registry "$key")" || fail "the installer did not register the service: $(registry "$key")"
  # _?= runs the uninstaller in place and waits for it.
  win 'C:\tavo-setup\uninstall.exe' /S '_?=C:\tavo-setup' >/dev/null || true
  if win sc query "$key" | grep -q "SERVICE_NAME: $key"; then fail "the uninstaller left the service registered"; fi
  [ ! -f "$WINEPREFIX/drive_c/tavo-setup/tavo-updater.exe" ] || fail "the uninstaller left the program"
fi
echo "PASS"
