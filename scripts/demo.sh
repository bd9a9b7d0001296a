#!/usr/bin/env bash
# The main job, end to end, on a local demo installation: sets up and builds,
# publishes a vendor download site on loopback (tools/demo_site), lays out a
# service folder, an empty program folder and a database folder under
# build/demo, and lets the service update them three times:
#   run 1, release 1: everything is new; the packages are fetched and unpacked,
#          the archive libraries fetched, the installer run, the update
#          database TABEXE.FDB created with the embedded engine;
#   run 2, release 2 (a newer contabil.exe): exactly that program is replaced;
#   run 3: nothing is new ("Nenhuma Atualização no Momento...").
# Each run's log is shown as saved (Windows-1252, converted for the terminal).
# The HTTP server is stopped on every way out; nothing is left running.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
started=$SECONDS

"$root/scripts/setup.sh" tavo-updater tavo-demo-site
exe="$build_dir/src/app/tavo-updater"
site_tool="$build_dir/tools/demo_site/tavo-demo-site"

demo="$build_dir/demo"
site="$demo/site"        # the HTTP server's folder; it serves site/www as /files/
svc="$demo/servico"      # the service folder (--service-dir)
prog="$demo/programas"   # the suite's program folder, which the runs update
base="$demo/dados/TAVO_8"
tabdef="$base/TABDEF"    # the catalogue and the update database
db="$tabdef/TABEXE.FDB"

stop_site() { "$root/scripts/http-server.sh" stop "$site" >/dev/null 2>&1 || true; }
# A server left over from an interrupted demo goes first, with its folder.
[ -d "$site" ] && stop_site
trap stop_site EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -rf "$demo"
mkdir -p "$svc" "$prog" "$tabdef" "$base/ARQ$(date +%Y)"

heading() { printf '\n== %s\n' "$*"; }

# Bytes of the run logs so far: a later run in the same minute adds its lines
# to the same file, so only what a run added is shown for it.
log_bytes() {
  local n=0 f
  for f in "$svc"/DownloadLog/LOG_*.TXT; do [ -f "$f" ] && n=$(( n + $(wc -c <"$f") )); done
  echo "$n"
}

# The lines the run just saved (everything after `$1` bytes of the logs).
show_run_log() {
  local log
  log=$(ls -t "$svc"/DownloadLog/LOG_*.TXT 2>/dev/null | head -n 1)
  [ -n "$log" ] || { echo "   (no run log saved)"; return; }
  echo "--- run log ${log#"$demo"/} (Windows-1252, shown as UTF-8): what this run wrote"
  cat "$svc"/DownloadLog/LOG_*.TXT | tail -c +"$(( $1 + 1 ))" | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r'
}

run_now() {
  heading "Run $1: tavo-updater --service-dir ${svc#"$root"/} --run-now"
  local rc=0 before
  before=$(log_bytes)
  "$exe" --service-dir "$svc" --run-now || rc=$?
  echo "   exit code $rc"
  show_run_log "$before"
  return 0
}

check() {
  heading "$1: tavo-updater --check ([x] = to be downloaded)"
  local rc=0
  "$exe" --service-dir "$svc" --check || rc=$?
  echo "   exit code $rc"
}

# The update archive: one row per catalogue file, read with isql through the
# embedded engine (the database is a local file, no server is involved).
archived_rows() {
  echo "--- archived rows in ${db#"$demo"/} (table ATUALIZACAO)"
  if [ ! -f "$db" ]; then echo "   (the run did not create the database)"; return; fi
  local count
  count=$(printf 'SET HEADING OFF;\nSELECT COUNT(*) FROM ATUALIZACAO;\n' |
          isql-fb -q -user ZULTAVO8 "$db" 2>&1 | tr -d ' \n') || true
  case $count in
    0) echo "   none: the run archived no file" ;;
    ''|*[!0-9]*) echo "   isql could not read the database: $count" ;;
    *) isql-fb -q -ch UTF8 -user ZULTAVO8 "$db" <<'SQL' | sed '/^$/d' || true
SELECT CODIGO, CAST(ARQUIVO AS VARCHAR(24)) AS ARQUIVO, CAST(VERSAO AS VARCHAR(10)) AS VERSAO,
       CAST(VERSAOSTR AS VARCHAR(12)) AS VERSAOSTR,
       CAST(NOMEARQSALVO || EXTARQSALVO AS VARCHAR(28)) AS ARQUIVO_SALVO,
       OCTET_LENGTH(ARQUIVOSALVO) AS BYTES, DATAHORAUPLOAD
  FROM ATUALIZACAO ORDER BY CODIGO;
SQL
       echo "   $count row(s)" ;;
  esac
}

snapshot() { (cd "$prog" && find . -maxdepth 1 -type f -printf '%f ' -exec md5sum {} \; | awk '{print $1, $2}' | sort); }

heading "Vendor site, release 1, served on loopback"
urls=$("$root/scripts/http-server.sh" start "$site")
port=$(sed -n 's/^HTTP_PORT=//p' <<<"$urls")
"$site_tool" --server second --release 1 "$site/www"
echo "   second download server: http://127.0.0.1:$port/files/web/contabilidade/tavo8zip/"

# TIPO=2: the program folder and the catalogue folder are the ones named here.
# No SERVIDOR_FTP_1: the second download server. ACELERADOR=0: packages are
# fetched directly over HTTP, without the vendor's download plug-in.
cat >"$svc/TAVO.INI" <<INI
[TAVO]
Ano=$(date +%Y)
SO_Servidor=LINUX
Caminho_Base_Dados=$base/
INI
cat >"$svc/downloadftp.ini" <<INI
[LOCAL]
TIPO=2
CAMINHO=$prog/
DEFINICAO=$tabdef/
ACELERADOR=0
INI
cat >"$svc/DOWNLOAD_TAVO8_SV.ini" <<INI
; The demo installation's own settings (every key: examples/DOWNLOAD_TAVO8_SV.ini).
[SERVIDOR_1]
HTTP=http://127.0.0.1:$port/files/
DOMINIO=127.0.0.1:$port (demo, primeiro servidor)
[SERVIDOR_2]
HTTP=http://127.0.0.1:$port/files/web/
DOMINIO=127.0.0.1:$port (demo, segundo servidor)
[TABEXE]
SENHA=demo-tabexe
[INSTALADORES]
; Linux file names keep their letter case: the installer's name as its
; package holds it and as the catalogue names it.
INSTALADOR_1=instalador_tavo8_1.exe
TEMPO_LIMITE_MINUTOS=2
[TRANSFERENCIA]
TEMPO_CONEXAO=10
TEMPO_SEM_PROGRESSO=20
INI

heading "Demo installation in ${demo#"$root"/}"
echo "   service folder ${svc#"$root"/}: TAVO.INI, downloadftp.ini, DOWNLOAD_TAVO8_SV.ini"
echo "   program folder ${prog#"$root"/}: empty"
echo "   catalogue and update database folder ${tabdef#"$root"/}: empty"

run_now 1
if [ -f "$prog/instalador_executado.txt" ]; then
  echo "--- the installer ran: $(cat "$prog/instalador_executado.txt")"
else
  echo "--- the installer did not run (no note in the program folder)"
fi
archived_rows
echo "--- service folder: $(cd "$svc" && ls -d -- *.dll 2>/dev/null | tr '\n' ' ')"
echo "--- program folder:"
ls -l --time-style='+%d/%m/%Y %H:%M' "$prog" | sed 1d

heading "Vendor site, release 2: a newer contabil.exe"
"$site_tool" --server second --release 2 "$site/www"
check "Check against release 2"
before=$(snapshot)
run_now 2
after=$(snapshot)
echo "--- program folder files that run 2 changed: $(comm -13 <(echo "$before") <(echo "$after") | awk '{print $1}' | tr '\n' ' ')"
left=$(cd "$prog" && ls -d -- *_old 2>/dev/null || true)
echo "--- copies kept aside (name_old): ${left:-none}"
check "Program folder versions after run 2 (Vrs. / Data PC)"

run_now 3
archived_rows

heading "Done in $((SECONDS - started)) s; the HTTP server is stopped on exit"
