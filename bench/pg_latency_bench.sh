#!/usr/bin/env bash
# The drain into PostgreSQL across a slow network: one simulated unit's records, copied
# over a pseudo-terminal into the keyed file, then into a throwaway PostgreSQL cluster
# reached over TCP directly and through bench/delay_forwarder.mjs at longer round trips.
#
#   bench/pg_latency_bench.sh [BUILD_DIR]
#        (default build; ROUND_TRIPS="0 2 10 50", INPUTS=4, HISTORY=1, JITTER_PCT=10,
#         LIMIT_S=1200; about 4 minutes on two cores)
#
# The unit (veltrano-sim, 115200 bps, no events) logs every minute on INPUTS inputs and
# has HISTORY days of records to copy: a day is 1440 records an input (15 half pages);
# 29 days fill its ring of 204 pages an input (41208 records, 408 half pages). The
# server copies a half page an input and cycle, so the records stored per second hardly
# depend on HISTORY, and the full ring (HISTORY=30) takes 28 times as long as a day. On
# PostgreSQL a visit waits for six round trips (the half pages of every input go in
# one); run the server with --verbose to see a visit's count.
#
# Each drain starts a fresh simulator and a fresh database (the file, or a schema of the
# cluster) with the unit registered as the search would, then the headless server. The
# drain lasts from the server's "going on line" (its first cycle starts: the connection to
# the database and its checks are behind it) until every input's cursor stands where its
# unit writes, read from the database every 50 ms (straight through the cluster's socket,
# not through the forwarder). For every round trip (ms; 0: straight to the cluster's TCP
# port) the forwarder holds each chunk half of it each way, give or take JITTER_PCT
# percent; the round trip is also measured: the median of 20 "SELECT 1" through it.
# Printed: drain seconds, records stored per second, the ratio to the file's drain.
#
# A wait gives up after LIMIT_S seconds with the server's last log lines.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
round_trips=${ROUND_TRIPS:-0 2 10 50} inputs=${INPUTS:-4} history=${HISTORY:-1}
jitter_pct=${JITTER_PCT:-10} limit=${LIMIT_S:-1200}
((inputs >= 1 && inputs <= 20)) || { echo "INPUTS must be 1..20" >&2; exit 2; }
((history >= 1)) || { echo "HISTORY must be at least 1 (days)" >&2; exit 2; }
for rt in $round_trips; do
  [[ "$rt" =~ ^[0-9]+$ ]] || { echo "ROUND_TRIPS holds whole milliseconds: $rt" >&2; exit 2; }
done
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
for tool in sqlcipher psql node; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vtpgdelay-XXXXXX)
chmod 755 "$work" # a cluster runs as the user postgres when this runs as root
sim='' server='' query_pid='' forwarder='' cluster=''
cleanup() {
  # Everything is tried: a process that ends with its signal's status stops nothing.
  set +e
  local pid
  for pid in "$server" "$sim" "$query_pid" "$forwarder"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$cluster" ] && scripts/test-postgres.sh stop "$work/pg" >/dev/null 2>&1
  rm -rf "$work"
}
. bench/drain_common.sh
start_run
. scripts/demo-units.sh

serial=A1000001
give_up() {
  echo "gave up after $limit s waiting for $1" >&2
  [ -f "$log" ] && tail -n 15 "$log" >&2
  exit 1
}

drained() { [ "$(q "$copied_sql")" = "$inputs" ]; }
on_line() { grep -q 'going on line' "$log"; }

# wait_until WHAT SLEEP COMMAND...: polls COMMAND every SLEEP seconds while the server runs.
wait_until() {
  local what=$1 pause=$2 deadline=$(($(now) + limit * 1000000))
  shift 2
  until "$@"; do
    kill -0 "$server" 2>/dev/null || { echo "the server ended waiting for $what" >&2; tail -n 15 "$log" >&2; exit 1; }
    [ "$(now)" -lt "$deadline" ] || give_up "$what"
    sleep "$pause"
  done
}

stop_server() {
  kill -TERM "$server"
  local status=0
  wait "$server" || status=$?
  server=''
  [ "$status" = 0 ] || { echo "the server exited with status $status after SIGTERM" >&2; tail -n 15 "$log" >&2; exit 1; }
}

# setup DB NAME [CONNINFO]: the simulator, a fresh database with the unit registered;
# sets server_args (and schema on PostgreSQL). CONNINFO is the server's way to the cluster.
setup() {
  db=$1 name=$2
  data=$work/$name log=$work/$name.log
  mkdir -p "$data"
  : >"$work/ports" # there before the simulator's shell opens it
  "$build/veltrano-sim" --unit "com=1,serial=$serial,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=$inputs,interval=1,events=0,history=$history" \
    >"$work/ports" 2>>"$work/sim.log" &
  sim=$!
  local deadline=$(($(now) + 30 * 1000000))
  until [ -s "$work/ports" ]; do
    [ "$(now)" -lt "$deadline" ] || { echo "veltrano-sim did not print its port" >&2; exit 1; }
    sleep 0.05
  done
  server_args=(--headless --data-dir "$data" --connect --port "$(head -n 1 "$work/ports")")
  local first_args=(--headless --data-dir "$data" --connect)
  if [ "$db" = postgresql ]; then
    local options
    schema=vtpgdelay_$name
    psql -X -q -v ON_ERROR_STOP=1 "$pg_socket" -c "CREATE SCHEMA $schema" >/dev/null
    options="options='-c search_path=$schema'"
    local_conn="$pg_socket $options"
    first_args+=(--database "$local_conn")
    server_args+=(--database "$3 $options")
  fi
  # A first start creates the database (and refuses to connect: no units yet); straight
  # through the socket, it is not what is measured.
  "$build/veltrano-server" "${first_args[@]}" >/dev/null 2>&1 || true
  {
    [ "$db" = file ] && echo "$demo_key"
    demo_unit_sql "$serial" VELTRANO-1C 1.22 1 115200 20 4 "$inputs" "Line 1"
  } | if [ "$db" = file ]; then
    sqlcipher "$data/vtdb.db" >/dev/null
  else
    psql -X -q -v ON_ERROR_STOP=1 "$local_conn" >/dev/null
  fi
  if [ "$db" = file ]; then open_query file "$data"; else open_query postgresql "$local_conn"; fi
}

teardown() {
  close_query
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=''
  [ "$db" = file ] ||
    psql -X -q "$pg_socket" -c "SET client_min_messages = warning" -c "DROP SCHEMA $schema CASCADE"
}

# drain DB NAME [CONNINFO]: sets drain_us and rows.
drain() {
  setup "$@"
  QT_MESSAGE_PATTERN='%{message}' "$build/veltrano-server" "${server_args[@]}" >/dev/null 2>"$log" &
  server=$!
  wait_until "the server to go on line" 0.01 on_line
  local start
  start=$(now)
  wait_until "the records to be copied" 0.05 drained
  drain_us=$(($(now) - start))
  rows=$(q "SELECT COUNT(*) FROM Records;")
  stop_server
  teardown
  echo "$name: $rows records in $(seconds "$drain_us") s" >&2
}

row() { # route, round trip set, measured, drain us
  printf '%-10s %8s %10s %9s %8s %10s %7s\n' "$1" "$2" "$3" "$(seconds "$4")" "$rows" \
    "$(awk -v n="$rows" -v us="$4" 'BEGIN { printf "%.0f", n * 1e6 / us }')" \
    "$(awk -v a="$4" -v b="$file_us" 'BEGIN { printf "%.2f", a / b }')"
}

start_cluster 57000
table=()
drain file file
file_us=$drain_us
table+=("$(row file - - "$file_us")")
for rt in $round_trips; do
  if [ "$rt" = 0 ]; then
    conn="host=127.0.0.1 port=$pg_port user=postgres dbname=postgres" route=direct
  else
    start_forwarder "$rt"
    conn="host=127.0.0.1 port=$forwarder_port user=postgres dbname=postgres" route=forwarder
  fi
  measured=$(measured_round_trip "$conn")
  drain postgresql "rt$rt" "$conn"
  [ "$rt" = 0 ] || stop_forwarder
  table+=("$(row "$route" "$rt" "$measured" "$drain_us")")
done

echo
echo "one unit, $inputs inputs, $history day(s) of one-minute records each, 115200 bps;"
echo "round trip: as set and as measured (median of 20 SELECT 1), ms; the forwarder holds"
echo "each chunk half of it each way, give or take $jitter_pct%"
printf '%-10s %8s %10s %9s %8s %10s %7s\n' route "rt ms" "measured" "drain s" records "records/s" ratio
printf '%s\n' "${table[@]}"
