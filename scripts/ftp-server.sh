#!/usr/bin/env bash
# Loopback FTP server (pyftpdlib) holding both download servers' accounts.
#   FTP_USER1=.. FTP_PASS1=.. FTP_USER2=.. FTP_PASS2=.. \
#     scripts/ftp-server.sh start DIR [THROTTLE_BYTES_PER_SECOND [CUT_BYTES]]
#       homes DIR/first and DIR/second (read-only accounts); prints FTP_PORT=<port>;
#       CUT_BYTES > 0 breaks every download's data connection after that many bytes
#   scripts/ftp-server.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/servers/common.sh"
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start DIR [THROTTLE [CUT]] | stop DIR"
case $cmd in
  start)
    for v in FTP_USER1 FTP_PASS1 FTP_USER2 FTP_PASS2; do
      [ -n "${!v:-}" ] || die "$v is not set"
    done
    export FTP_USER1 FTP_PASS1 FTP_USER2 FTP_PASS2
    /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null ||
      die "pyftpdlib is missing (python3-pyftpdlib in scripts/packages/transfer.txt; run scripts/setup.sh)"
    mkdir -p "$dir"
    rm -f "$dir/ftp.port"
    /usr/bin/python3 "$here/servers/ftp_server.py" "$dir" "${3:-0}" "${4:-0}" </dev/null >"$dir/ftp.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/ftp.pid"
    wait_for_file "$dir/ftp.port" "$pid" 10 || { cat "$dir/ftp.out" >&2; die "the FTP server did not start"; }
    echo "FTP_PORT=$(cat "$dir/ftp.port")"
    ;;
  stop) stop_pids "$dir" ;;
  *) die "usage: $0 start DIR [THROTTLE [CUT]] | stop DIR" ;;
esac
