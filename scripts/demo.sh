#!/usr/bin/env bash
# The main job on a local demo installation: sets up and builds, lays out a
# service folder under build/demo with a schedule for today, performs the tick
# of a scheduled minute, runs the daemon for a few seconds from that minute on,
# and shows the run logs it saved.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
exe="$build_dir/src/app/tavo-updater"
demo="$build_dir/demo"
rm -rf "$demo"; mkdir -p "$demo/dados" "$demo/programas"

# Today's weekday as the schedule writes it, and the next half-hour slot.
days=(DOM SEG TER QUA QUI SEX SAB)
today=${days[$(date +%w)]}
slot_epoch=$(( ( $(date +%s) / 1800 + 1 ) * 1800 ))
slot=$(date -d "@$slot_epoch" +%H:%M)
slot_day=$(date -d "@$slot_epoch" +%F)
slot_label=${days[$(date -d "@$slot_epoch" +%w)]}

cat > "$demo/TAVO.INI" <<INI
[TAVO]
Ano=$(date +%Y)
SO_Servidor=LINUX
Caminho_Base_Dados=$demo/dados/TAVO_8/
[COFIG]
Download_Semana=$today;$slot_label
Download_Hora=$slot
CAMEXE=$demo/programas/
INI
sed 's/^INTERVALO_TICK=60/INTERVALO_TICK=2/' "$root/examples/DOWNLOAD_TAVO8_SV.ini" > "$demo/DOWNLOAD_TAVO8_SV.ini"

echo "== Demo installation in $demo"
echo "   schedule: Download_Semana=$today;$slot_label Download_Hora=$slot"
echo
echo "== One tick at $slot_day $slot (a scheduled minute): the run frame starts a run"
"$exe" --service-dir "$demo" --tick --at "$slot_day $slot" || true
echo
echo "== The daemon, its clock starting at $slot, ticking every 2 s for 5 s, then SIGTERM"
"$exe" --service-dir "$demo" --at "$slot_day $slot" & pid=$!
sleep 5
kill -TERM "$pid"; wait "$pid" || true
echo
echo "== Run logs saved in $demo/DownloadLog"
for f in "$demo"/DownloadLog/*.TXT; do
  echo "--- $(basename "$f")"
  iconv -f WINDOWS-1252 -t UTF-8 "$f"
done
