#!/usr/bin/env bash
# A private Samba server on loopback for the tests of the network-share
# authentication. Nothing outside <scratch-dir> is touched: the accounts live
# in fake passwd/group files read through nss_wrapper, every state folder is
# inside <scratch-dir>, and the port is chosen at run time.
#
#   scripts/samba-server.sh start <scratch-dir> <user> <password>
#       prints "port=<n>" and "share=data" once smbd accepts connections
#   scripts/samba-server.sh stop <scratch-dir>
#
# Packages (scripts/packages/host.txt): samba, smbclient, libnss-wrapper.
set -euo pipefail

die() { echo "samba-server.sh: $*" >&2; exit 1; }

cmd=${1:-}; scratch=${2:-}
[ -n "$cmd" ] && [ -n "$scratch" ] || die "usage: $0 start <scratch-dir> <user> <password> | stop <scratch-dir>"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)   # smbd hands its -s path on: it must be absolute

nss_lib=$(ls /usr/lib/*/libnss_wrapper.so 2>/dev/null | head -n1 || true)
smbd_bin=$(command -v smbd || echo /usr/sbin/smbd)

# Ports some process listens on (IPv4 and IPv6), in decimal.
listening_ports() {
  local sl local_addr rem state rest
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | while read -r sl local_addr rem state rest; do
    [ "$state" = "0A" ] && echo $(( 16#${local_addr##*:} ))
  done
  return 0
}

port_listening() { listening_ports | grep -qx "$1"; }

alive() {  # running and not a zombie
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"
}

start() {
  local user=${3:-} password=${4:-}
  [ -n "$user" ] && [ -n "$password" ] || die "start needs <user> <password>"
  [ -x "$smbd_bin" ] || die "smbd not found: run scripts/setup.sh (package samba)"
  [ -n "$nss_lib" ] || die "libnss_wrapper.so not found: run scripts/setup.sh (package libnss-wrapper)"
  command -v smbpasswd >/dev/null || die "smbpasswd not found: run scripts/setup.sh (package samba-common-bin)"

  mkdir -p "$scratch"/{priv,lock,state,cache,pid,ncalrpc,log,share}
  chmod 755 "$scratch/share"
  printf 'root:x:0:0:root:/root:/bin/sh\n%s:x:20001:20001:test:%s:/bin/false\nnobody:x:65534:65534:nobody:/nonexistent:/bin/false\n' \
    "$user" "$scratch/share" > "$scratch/passwd"
  printf 'root:x:0:\n%s:x:20001:\nnogroup:x:65534:\n' "$user" > "$scratch/group"
  export LD_PRELOAD=$nss_lib NSS_WRAPPER_PASSWD=$scratch/passwd NSS_WRAPPER_GROUP=$scratch/group

  local attempt port pid
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    port_listening "$port" && continue
    cat > "$scratch/smb.conf" <<CONF
[global]
  server role = standalone server
  workgroup = TESTGRP
  netbios name = TESTSRV
  interfaces = 127.0.0.1/8
  bind interfaces only = yes
  smb ports = $port
  disable netbios = yes
  server min protocol = SMB2_02
  private dir = $scratch/priv
  lock directory = $scratch/lock
  state directory = $scratch/state
  cache directory = $scratch/cache
  pid directory = $scratch/pid
  ncalrpc dir = $scratch/ncalrpc
  passdb backend = tdbsam:$scratch/priv/passdb.tdb
  log file = $scratch/log/log.%m
  max log size = 0
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
  usershare path =
  obey pam restrictions = no
  unix password sync = no
  pam password change = no
[data]
  path = $scratch/share
  read only = no
CONF
    if [ "$attempt" -eq 1 ]; then
      printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$scratch/smb.conf" -a -s "$user" >/dev/null \
        || die "smbpasswd could not add $user (see above)"
    fi
    "$smbd_bin" -s "$scratch/smb.conf" -l "$scratch/log" -F --debug-stdout -d 1 </dev/null >"$scratch/smbd.out" 2>&1 &
    pid=$!
    echo "$pid" > "$scratch/smbd.pid"
    # Ready when the port listens; a port taken meanwhile makes smbd exit: try another.
    local deadline=$(( SECONDS + 15 ))
    while [ $SECONDS -lt $deadline ]; do
      if port_listening "$port"; then
        echo "port=$port"
        echo "share=data"
        return 0
      fi
      alive "$pid" || break
      sleep 0.05
    done
    kill -TERM "$pid" 2>/dev/null || true
  done
  die "smbd did not start; see $scratch/smbd.out"
}

stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  local deadline=$(( SECONDS + 10 ))
  while alive "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
  # its helpers (notifyd, cleanupd) share its session and follow it out
  while pgrep -s "$pid" >/dev/null 2>&1 && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  return 0
}

stop() {
  [ -f "$scratch/smbd.pid" ] && stop_pid "$(cat "$scratch/smbd.pid")"
  # started on demand by RPC requests; not smbd's child
  [ -f "$scratch/pid/samba-dcerpcd.pid" ] && stop_pid "$(cat "$scratch/pid/samba-dcerpcd.pid")"
  rm -f "$scratch/smbd.pid"
}

case "$cmd" in
  start) start "$@" ;;
  stop) stop ;;
  *) die "unknown command $cmd" ;;
esac
