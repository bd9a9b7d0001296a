# Shared by the loopback test-server scripts: start a process in the
# background, remember its PID, wait (with a deadline) for a file it writes
# when ready, and stop it again.

die() { echo "$0: $*" >&2; exit 1; }

# wait_for_file FILE PID SECONDS: succeeds once FILE exists; fails when the
# process has gone or the deadline passes.
wait_for_file() {
  local file=$1 pid=$2 deadline=$((SECONDS + $3))
  while [ ! -s "$file" ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.02
  done
}

# wait_for_port HOST PORT PID SECONDS: succeeds once something accepts on HOST:PORT.
wait_for_port() {
  local host=$1 port=$2 pid=$3 deadline=$((SECONDS + $4))
  until /usr/bin/python3 -c "import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), 0.2).close()" "$host" "$port" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.02
  done
}

# free_port HOST: a port that was free a moment ago (for servers that cannot bind port 0).
free_port() {
  /usr/bin/python3 -c "import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1]); s.close()" "$1"
}

# stop_pids DIR: TERM every process whose PID file is in DIR, and wait for it.
stop_pids() {
  local dir=$1 f pid i
  for f in "$dir"/*.pid; do
    [ -e "$f" ] || continue
    pid=$(cat "$f")
    if kill -TERM "$pid" 2>/dev/null; then
      for i in $(seq 1 250); do
        kill -0 "$pid" 2>/dev/null || break
        grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break
        sleep 0.02
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$f"
  done
}
