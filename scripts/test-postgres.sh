#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, reachable only through a unix socket in
# its own folder.
#
#   scripts/test-postgres.sh start DIR [PORT]   a new cluster in DIR/data, started; prints
#                                               the libpq connection string on stdout
#   scripts/test-postgres.sh stop DIR           fast shutdown; nothing to do if not running
#   scripts/test-postgres.sh restart DIR        fast shutdown and start again, same settings
#
# Authentication is trust, so the folder's permissions are the only guard: DIR is made
# private to its user. initdb refuses to run as root, so under root the cluster belongs to
# the postgres system user and DIR to postgres with group root, which lets root reach the
# socket and nobody else. A start or restart that fails leaves no server running.
set -euo pipefail

wait_s=30

die() {
  echo "test-postgres.sh: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 start DIR [PORT] | stop DIR | restart DIR" >&2
  exit 2
}

# Debian keeps the server's programs out of PATH and its pg_config may name the client's
# folder, so the versioned folders come first, newest first.
find_bindir() {
  local d found candidates=()
  mapfile -t candidates < <(printf '%s\n' /usr/lib/postgresql/*/bin | sort -rV)
  if found=$(pg_config --bindir 2>/dev/null); then candidates+=("$found"); fi
  if found=$(command -v initdb); then candidates+=("$(dirname "$found")"); fi
  for d in "${candidates[@]}"; do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && [ -x "$d/pg_isready" ]; then
      bin=$d
      return
    fi
  done
  die "PostgreSQL's initdb and pg_ctl were not found (scripts/install-deps.sh installs them)"
}

# Runs a server program as the cluster's owner.
as_owner() {
  if [ -n "$owner" ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

ctl() {
  as_owner "$bin/pg_ctl" "$@" -D "$data" -s >&2
}

# Under root, the user that owns an existing cluster.
find_owner() {
  owner=
  if [ "$(id -u)" -eq 0 ]; then
    owner=$(stat -c %U "$data")
    [ "$owner" != root ] || owner=
  fi
}

running() {
  as_owner "$bin/pg_ctl" status -D "$data" >/dev/null 2>&1
}

show_log() {
  if [ -f "$dir/server.log" ]; then
    echo "--- last lines of $dir/server.log:" >&2
    tail -n 20 "$dir/server.log" >&2
  fi
}

abort() {
  if running; then
    ctl stop -m immediate -t "$wait_s" || true
  fi
}

# pg_ctl -w already waits for the server to say it is ready; this also proves that the
# caller, not only the owner, reaches the socket.
wait_ready() {
  local i
  for ((i = 0; i < wait_s * 10; i++)); do
    "$bin/pg_isready" -q -h "$dir" -p "$port" -U postgres -d postgres && return
    sleep 0.1
  done
  show_log
  die "the server in $dir does not accept connections on its socket after ${wait_s} s"
}

# The settings go into the cluster's own configuration, so that a restart, or a start
# by hand, listens the same way.
start() {
  port=${1:-$((54000 + $$ % 1000))}
  if ! [[ "$port" =~ ^[1-9][0-9]{0,4}$ ]] || ((port > 65535)); then
    die "PORT must be a number from 1 to 65535: $port"
  fi
  # The socket's path must fit in a sockaddr_un (107 bytes and the final NUL).
  local socket="$dir/.s.PGSQL.$port"
  ((${#socket} <= 107)) || die "the socket path $socket is longer than 107 bytes: choose a shorter DIR"
  [ ! -e "$data" ] || die "$data already exists: stop that cluster and remove it first"

  mkdir -p -- "$dir"
  owner=
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || die "the postgres system user is missing (the postgresql-15 package creates it)"
    owner=postgres
    chown postgres:root "$dir"
    chmod 0750 "$dir"
    runuser -u postgres -- test -w "$dir" -a -x "$dir" ||
      die "the postgres user cannot reach $dir: choose a folder it can reach, such as one under /tmp"
  else
    chmod 0700 "$dir"
  fi

  if ! as_owner "$bin/initdb" -D "$data" --auth=trust --encoding=UTF8 --locale=C \
    --username=postgres --no-sync --no-instructions >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    die "initdb failed in $data"
  fi
  cat >>"$data/postgresql.conf" <<EOF

# Throwaway cluster for the tests: a unix socket in its own folder only; no flushes to
# disk, which only a crash of the machine would need.
listen_addresses = ''
unix_socket_directories = '$dir'
port = $port
fsync = off
EOF

  trap abort EXIT
  ctl start -l "$dir/server.log" -w -t "$wait_s" || {
    show_log
    die "the server in $dir did not start"
  }
  wait_ready
  trap - EXIT
  echo "host=$dir port=$port user=postgres dbname=postgres"
}

stop() {
  [ -d "$data" ] || return 0
  find_owner
  running || return 0
  ctl stop -m fast -w -t "$wait_s" || ctl stop -m immediate -w -t "$wait_s" ||
    die "the server in $dir does not stop"
}

restart() {
  [ -f "$data/PG_VERSION" ] || die "no cluster in $data"
  find_owner
  port=$(sed -n 's/^port = \([0-9]*\)$/\1/p' "$data/postgresql.conf" | tail -n 1)
  [ -n "$port" ] || die "$data/postgresql.conf names no port: not a cluster made by this script"
  trap abort EXIT
  ctl restart -m fast -l "$dir/server.log" -w -t "$wait_s" || {
    show_log
    die "the server in $dir did not start again"
  }
  wait_ready
  trap - EXIT
}

[ $# -ge 2 ] || usage
command=$1
dir=$(realpath -m -- "$2")
shift 2
# DIR goes unquoted into the connection string and the server's settings.
[[ "$dir" =~ ^[A-Za-z0-9/._+-]+$ ]] || die "DIR may hold only letters, digits and / . _ + -: $dir"
data=$dir/data
find_bindir
# The owner may not be allowed into the caller's working folder.
cd /
case "$command" in
  start)
    [ $# -le 1 ] || usage
    start "$@"
    ;;
  stop)
    [ $# -eq 0 ] || usage
    stop
    ;;
  restart)
    [ $# -eq 0 ] || usage
    restart
    ;;
  *) usage ;;
esac
