#!/usr/bin/env bash
# Authenticating HTTP proxy (tinyproxy, Basic authentication) on loopback.
#   scripts/proxy-server.sh start DIR USER PASSWORD
#     prints PROXY_HOST=127.0.0.1, PROXY_PORT=<port chosen now> and
#     PROXY80_HOST=<a 127.x.y.z address> where a second proxy listens on
#     port 80 (the port a blank proxy-port setting means), so the test does
#     not depend on 127.0.0.1:80 being free.
#   scripts/proxy-server.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/servers/common.sh"
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start DIR USER PASSWORD | stop DIR"
tp=$(command -v tinyproxy || true)
[ -x /usr/bin/tinyproxy ] && tp=/usr/bin/tinyproxy

write_conf() {  # FILE LISTEN PORT USER PASSWORD LOG
  cat >"$1" <<CONF
Port $3
Listen $2
Timeout 30
MaxClients 20
LogLevel Info
LogFile "$6"
Allow 127.0.0.0/8
BasicAuth $4 $5
DisableViaHeader Yes
CONF
}

start_one() {  # NAME LISTEN PORT USER PASSWORD
  local name=$1 conf="$dir/$1.conf"
  write_conf "$conf" "$2" "$3" "$4" "$5" "$dir/$name.log"
  "$tp" -d -c "$conf" </dev/null >"$dir/$name.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/$name.pid"
  wait_for_port "$2" "$3" "$pid" 10
}

case $cmd in
  start)
    user=${3:-}; pass=${4:-}
    [ -n "$user" ] && [ -n "$pass" ] || die "usage: $0 start DIR USER PASSWORD"
    [ -n "$tp" ] || die "tinyproxy is not installed (scripts/packages/transfer.txt; run scripts/setup.sh)"
    mkdir -p "$dir"
    port=$(free_port 127.0.0.1)
    start_one proxy 127.0.0.1 "$port" "$user" "$pass" || { cat "$dir/proxy.out" >&2; die "tinyproxy did not start on 127.0.0.1:$port"; }
    ok=
    for attempt in 1 2 3 4 5; do
      host80="127.$((RANDOM % 250 + 2)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
      if start_one proxy80 "$host80" 80 "$user" "$pass"; then ok=1; break; fi
      kill "$(cat "$dir/proxy80.pid")" 2>/dev/null || true; rm -f "$dir/proxy80.pid"
    done
    [ -n "$ok" ] || { cat "$dir/proxy80.out" >&2; stop_pids "$dir"; die "tinyproxy could not listen on port 80 of a loopback address"; }
    echo "PROXY_HOST=127.0.0.1"
    echo "PROXY_PORT=$port"
    echo "PROXY80_HOST=$host80"
    ;;
  stop) stop_pids "$dir" ;;
  *) die "usage: $0 start DIR USER PASSWORD | stop DIR" ;;
esac
