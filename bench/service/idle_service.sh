#!/usr/bin/env bash
# Idle service: resident memory and CPU time of the daemon over a number of
# ticks (ticks every second here so the figure comes quickly; outside its
# scheduled minutes a tick only reloads the settings).
#   bench/service/idle_service.sh [ticks]      (default 60)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=${TAVO_UPDATER:-$root/build/src/app/tavo-updater}
ticks=${1:-60}
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
printf '[COFIG]\r\nDownload_Semana=SEG;TER;QUA;QUI;SEX\r\nDownload_Hora=08:00;12:30\r\n' > "$dir/TAVO.INI"
printf '[SERVICO]\r\nINTERVALO_TICK=1\r\n' > "$dir/DOWNLOAD_TAVO8_SV.ini"
"$exe" --service-dir "$dir" 2>/dev/null & pid=$!
sleep "$ticks"
hz=$(getconf CLK_TCK)
read -r utime stime < <(awk '{print $14, $15}' "/proc/$pid/stat")
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
state=$(awk '/^State/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"; wait "$pid" || true
cpu_ms=$(( (utime + stime) * 1000 / hz ))
echo "ticks: $ticks (1 s apart)"
echo "resident: ${rss} kB now, ${hwm} kB peak (target: under 8 MB)"
echo "cpu time: ${cpu_ms} ms in all, $(( cpu_ms * 1000 / ticks )) us per tick"
echo "voluntary context switches: $vol (one sleep per tick means no busy waiting); state between ticks: $state"
