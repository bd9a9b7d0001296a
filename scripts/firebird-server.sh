#!/usr/bin/env bash
# A private Firebird 3 server on loopback for tests and demos.
#
#   firebird-server.sh start <scratch>    start a server; prints KEY=VALUE lines
#   firebird-server.sh stop <scratch>     stop it (guardian first, then SIGKILL)
#   firebird-server.sh prepare <scratch>  only build the private root (for the
#                                         embedded engine); prints KEY=VALUE lines
#
# Everything lives under <scratch>: a Firebird root whose firebird.conf carries a
# port chosen now, a private copy of the users database, the lock folder and
# the log. The installed server and its files are never touched. Programs that
# talk to it must run with FIREBIRD=<root> and FIREBIRD_LOCK=<lock> (printed)
# so that their client and embedded engine read the same configuration.
#
# The server runs as root (no systemd here): databases that the embedded
# engine creates as root are then readable by the server too.
# The administrator's password is FIREBIRD_ADMIN_PASSWORD (default: the
# Firebird factory value, as the service's own default).
set -euo pipefail

cmd=${1:-}; scratch=${2:-}
if [ -z "$cmd" ] || [ -z "$scratch" ]; then
  echo "usage: $0 start|stop|prepare <scratch-dir>" >&2; exit 2
fi
fb_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
system_security=/var/lib/firebird/3.0/system/security3.fdb
password=${FIREBIRD_ADMIN_PASSWORD:-masterkey}

need() {
  if ! command -v "$1" >/dev/null 2>&1 && [ ! -x "$1" ]; then
    echo "firebird-server.sh: $1 is missing; run scripts/setup.sh (packages in scripts/packages/firebird.txt)" >&2
    exit 3
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

prepare() {
  need /usr/sbin/fbguard; need isql-fb; need fbsvcmgr
  [ -f "$system_security" ] || { echo "firebird-server.sh: $system_security is missing; run scripts/setup.sh" >&2; exit 3; }
  mkdir -p "$scratch"
  scratch=$(cd "$scratch" && pwd)
  root=$scratch/root; lock=$scratch/lock
  rm -rf "$root"; mkdir -p "$root" "$lock"
  for f in UDF firebird.msg lib plugins plugins.conf fbtrace.conf include; do
    [ -e "$fb_lib/$f" ] && ln -s "$fb_lib/$f" "$root/$f"
  done
  # The character-set module must be a real file under the root: through a
  # link it loads, but finds no character sets ("CHARACTER SET WIN1252 is not
  # defined").
  mkdir -p "$root/intl"
  cp "$fb_lib/intl/libfbintl.so" "$root/intl/"
  cp /etc/firebird/3.0/fbintl.conf "$root/intl/"
  port=${port:-3050}
  { grep -v '^[[:space:]]*#' /etc/firebird/3.0/firebird.conf | sed '/^[[:space:]]*$/d;/RemoteServicePort/d;/RemoteBindAddress/d'
    echo "RemoteBindAddress = 127.0.0.1"
    echo "RemoteServicePort = $port"
    # Users live in the private copy: tests add users and must never touch
    # the installed server's users database.
    echo "SecurityDatabase = $scratch/security3.fdb"
  } >"$root/firebird.conf"
  printf 'security.db = %s/security3.fdb\n{\n  RemoteAccess = false\n}\n' "$scratch" >"$root/databases.conf"
  if [ ! -f "$scratch/security3.fdb" ]; then
    cp "$system_security" "$scratch/security3.fdb"
    # The copy gets the password asked for, whatever the installed one is.
    printf "create or alter user SYSDBA password '%s';\ncommit;\n" "${password//\'/\'\'}" \
      | FIREBIRD=$root FIREBIRD_LOCK=$lock isql-fb -q -user SYSDBA "$scratch/security3.fdb" >"$scratch/isql.out" 2>&1 \
      || { echo "firebird-server.sh: could not set the administrator's password:" >&2; cat "$scratch/isql.out" >&2; exit 4; }
    # Users that the installed server has gathered (a demo run, the service
    # itself) must not leak into the tests' server with their own passwords.
    users=$(printf "set heading off;\nselect trim(sec\$user_name) from sec\$users where sec\$user_name <> 'SYSDBA';\n" \
      | FIREBIRD=$root FIREBIRD_LOCK=$lock isql-fb -q -user SYSDBA "$scratch/security3.fdb" 2>/dev/null | sed '/^\s*$/d')
    if [ -n "$users" ]; then
      { for u in $users; do printf 'drop user "%s";\n' "$u"; done; echo "commit;"; } \
        | FIREBIRD=$root FIREBIRD_LOCK=$lock isql-fb -q -user SYSDBA "$scratch/security3.fdb" >>"$scratch/isql.out" 2>&1 \
        || { echo "firebird-server.sh: could not clear the copied users:" >&2; cat "$scratch/isql.out" >&2; exit 4; }
    fi
  fi
}

print_env() {
  echo "FIREBIRD=$root"
  echo "FIREBIRD_LOCK=$lock"
  echo "SCRATCH=$scratch"
}

case "$cmd" in
  prepare)
    prepare
    print_env
    ;;
  start)
    if [ -f "$scratch/guardian.pid" ] && kill -0 "$(cat "$scratch/guardian.pid")" 2>/dev/null; then
      echo "firebird-server.sh: a server already runs for $scratch (stop it first)" >&2; exit 5
    fi
    port=$(free_port)
    prepare
    # The guardian signals its parent (SIGUSR1) once the server runs; without
    # a handler that signal would end this script.
    trap ':' USR1
    # Started as a plain command so that $! is the guardian itself.
    FIREBIRD=$root FIREBIRD_LOCK=$lock setsid /usr/sbin/fbguard -onetime -pidfile "$scratch/server.pid" \
      </dev/null >"$scratch/guardian.out" 2>&1 &
    echo $! >"$scratch/guardian.pid"
    deadline=$((SECONDS + 30))
    until FIREBIRD=$root FIREBIRD_LOCK=$lock fbsvcmgr "127.0.0.1/$port:service_mgr" -user SYSDBA -password "$password" \
            info_server_version >"$scratch/ready.out" 2>&1; do
      if [ $SECONDS -ge $deadline ]; then
        echo "firebird-server.sh: the server did not answer on 127.0.0.1:$port within 30 s:" >&2
        cat "$scratch/ready.out" "$scratch/guardian.out" >&2
        "$0" stop "$scratch" || true
        exit 6
      fi
      sleep 0.05
    done
    echo "PORT=$port"
    print_env
    ;;
  stop)
    [ -f "$scratch/guardian.pid" ] || exit 0
    guardian=$(cat "$scratch/guardian.pid")
    server=$(cat "$scratch/server.pid" 2>/dev/null || true)
    alive() { [ -n "$1" ] && [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
    kill -TERM "$guardian" 2>/dev/null || true
    deadline=$((SECONDS + 15))
    while { alive "$guardian" || alive "$server"; } && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    for p in "$guardian" "$server"; do alive "$p" && kill -KILL "$p" 2>/dev/null || true; done
    rm -f "$scratch/guardian.pid" "$scratch/server.pid"
    ;;
  *)
    echo "usage: $0 start|stop|prepare <scratch-dir>" >&2; exit 2
    ;;
esac
