#!/usr/bin/env bash
# Loopback HTTP origin for tests and benchmarks (Python standard library only).
#   scripts/http-server.sh start DIR   serves DIR/www; prints HTTP_PORT=<port>
#     and HTTPS_PORT=<port> (the same over TLS with a self-signed certificate,
#     which a client that verifies certificates must refuse)
#   scripts/http-server.sh stop DIR
# See scripts/servers/http_origin.py for the paths it answers.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/servers/common.sh"
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|stop DIR"
case $cmd in
  start)
    mkdir -p "$dir/www"
    rm -f "$dir/http.port" "$dir/https.port"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
      -keyout "$dir/tls.key" -out "$dir/tls.crt" >/dev/null 2>&1 || die "openssl could not make a test certificate"
    /usr/bin/python3 "$here/servers/http_origin.py" "$dir" </dev/null >"$dir/http.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/http.pid"
    wait_for_file "$dir/http.port" "$pid" 10 || { cat "$dir/http.out" >&2; die "the HTTP origin did not start"; }
    wait_for_file "$dir/https.port" "$pid" 10 || { cat "$dir/http.out" >&2; die "the TLS listener did not start"; }
    echo "HTTP_PORT=$(cat "$dir/http.port")"
    echo "HTTPS_PORT=$(cat "$dir/https.port")"
    ;;
  stop) stop_pids "$dir" ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
