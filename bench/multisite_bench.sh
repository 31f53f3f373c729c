#!/usr/bin/env bash
# Many sites in one PostgreSQL database: the servers of SITES sites draining at once,
# against each alone, straight to the cluster over TCP and through
# bench/delay_forwarder.mjs at longer round trips.
#
#   bench/multisite_bench.sh [BUILD_DIR]
#        (default build; ROUND_TRIPS="0 10", SITES=3, INPUTS=2, HISTORY=1, JITTER_PCT=10,
#         LIMIT_S=1200; under 2 minutes on two cores, 6 with INPUTS=8 and a third
#         round trip of 50 ms)
#
# The sites are set up as README's "Many sites, one database" says: docs/multi-site.sql
# run by the superuser for each site before and after its server's first start, each
# server connected as its site's own role with its schema in the search path. Each site
# has a unit of its own (a veltrano-sim process of its own, 115200 bps, no events) with
# HISTORY days of one-minute records on INPUTS inputs (a day is 1440 records an input).
#
# For every round trip (ms; 0: straight to the cluster's TCP port) each site drains
# alone, then all drain together, each from a fresh schema and a fresh simulator. A
# server's drain lasts from its "going on line" (its first cycle starts) until every
# input's cursor stands where its unit writes, read from the database every 50 ms
# (straight through the cluster's socket, not through the forwarder). The forwarder holds
# each chunk half the round trip each way, give or take JITTER_PCT percent; the round trip
# is also measured: the median of 20 "SELECT 1" through it. Printed for each server: its
# drain alone and together and their ratio; and the wall time of the drain together (from
# the first server on line to the last drained) against the sum of the drains alone.
#
# A wait gives up after LIMIT_S seconds with the server's last log lines.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
round_trips=${ROUND_TRIPS:-0 10} sites=${SITES:-3} inputs=${INPUTS:-2} history=${HISTORY:-1}
jitter_pct=${JITTER_PCT:-10} limit=${LIMIT_S:-1200}
((sites >= 1 && sites <= 9)) || { echo "SITES must be 1..9" >&2; exit 2; }
((inputs >= 1 && inputs <= 20)) || { echo "INPUTS must be 1..20" >&2; exit 2; }
((history >= 1)) || { echo "HISTORY must be at least 1 (days)" >&2; exit 2; }
for rt in $round_trips; do
  [[ "$rt" =~ ^[0-9]+$ ]] || { echo "ROUND_TRIPS holds whole milliseconds: $rt" >&2; exit 2; }
done
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
for tool in psql node; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vtmulti-XXXXXX)
chmod 755 "$work" # a cluster runs as the user postgres when this runs as root
declare -a sim server
query_pid='' forwarder='' cluster=''
cleanup() {
  # Everything is tried: a process that ends with its signal's status stops nothing.
  set +e
  local pid
  for pid in "${server[@]}" "${sim[@]}" "$query_pid" "$forwarder"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$cluster" ] && scripts/test-postgres.sh stop "$work/pg" >/dev/null 2>&1
  rm -rf "$work"
}
. bench/drain_common.sh
start_run
. scripts/demo-units.sh

site_name() { echo "site$1"; }
serial() { echo "A100000$1"; }
log_of() { echo "$work/server$1.log"; }

drained() { [ "$(q "SET search_path = $(site_name "$1"); $copied_sql")" = "$inputs" ]; }
on_line() { grep -q 'going on line' "$(log_of "$1")"; }

give_up() {
  echo "gave up after $limit s waiting for $1" >&2
  [ -f "$(log_of "$2")" ] && tail -n 15 "$(log_of "$2")" >&2
  exit 1
}

running() {
  kill -0 "${server[$1]}" 2>/dev/null ||
    { echo "server $1 ended" >&2; tail -n 15 "$(log_of "$1")" >&2; exit 1; }
}

stop_server() {
  kill -TERM "${server[$1]}"
  local status=0
  wait "${server[$1]}" || status=$?
  server[$1]=''
  [ "$status" = 0 ] || { echo "server $1 exited with status $status after SIGTERM" >&2; tail -n 15 "$(log_of "$1")" >&2; exit 1; }
}

# setup_file N: the site's set-up, run by the superuser as README says.
setup_file() {
  psql -X -q -d "$pg_socket" -v site="$(site_name "$1")" -v terminal=terminal \
    -f docs/multi-site.sql >>"$work/setup.log" 2>&1 ||
    { echo "docs/multi-site.sql failed for site $1" >&2; tail -n 5 "$work/setup.log" >&2; exit 1; }
}

# prepare N: a fresh schema for the site with its unit registered as the search would,
# and a fresh simulator; sets site_args[N] for a server that reaches the cluster at
# HOST:PORT ($2).
declare -a site_args
prepare() {
  local n=$1 name data ports own
  name=$(site_name "$n") data=$work/data$n ports=$work/ports$n
  own="user=$name options='-c search_path=$name'"
  psql -X -q -v ON_ERROR_STOP=1 "$pg_socket" -c "SET client_min_messages = warning" \
    -c "DROP SCHEMA IF EXISTS $name CASCADE" >/dev/null
  rm -rf "$data"
  mkdir -p "$data"
  setup_file "$n"
  # The first start creates the tables as the site's role (and refuses to connect: no
  # units yet); straight through the socket, it is not what is measured.
  "$build/veltrano-server" --headless --data-dir "$data" --connect \
    --database "$pg_socket $own" >/dev/null 2>&1 || true
  demo_unit_sql "$(serial "$n")" VELTRANO-1C 1.22 1 115200 20 4 "$inputs" "Site $n" |
    psql -X -q -v ON_ERROR_STOP=1 "$pg_socket $own" >/dev/null
  setup_file "$n"
  : >"$ports" # there before the simulator's shell opens it
  "$build/veltrano-sim" --unit "com=1,serial=$(serial "$n"),model=VELTRANO-1C,softver=1.22,baud=115200,inputs=$inputs,interval=1,events=0,history=$history" \
    >"$ports" 2>>"$work/sim.log" &
  sim[$n]=$!
  local deadline=$(($(now) + 30 * 1000000))
  until [ -s "$ports" ]; do
    [ "$(now)" -lt "$deadline" ] || { echo "veltrano-sim did not print its port" >&2; exit 1; }
    sleep 0.05
  done
  site_args[$n]="$2 $own"
}

start_server() {
  local n=$1
  : >"$(log_of "$n")"
  QT_MESSAGE_PATTERN='%{message}' "$build/veltrano-server" --headless --data-dir "$work/data$n" \
    --connect --port "$(head -n 1 "$work/ports$n")" --database "${site_args[$n]}" \
    >/dev/null 2>"$(log_of "$n")" &
  server[$n]=$!
}

finish() {
  local n=$1
  stop_server "$n"
  kill "${sim[$n]}"
  wait "${sim[$n]}" 2>/dev/null || true
  sim[$n]=''
}

# drain_together CONN N...: the servers of the sites N... started at once; sets
# on_us[N], done_us[N] (absolute, microseconds) and drain_us[N].
declare -a on_us done_us drain_us
drain_together() {
  local conn=$1 n left deadline
  shift
  for n in "$@"; do prepare "$n" "$conn"; on_us[$n]='' done_us[$n]=''; done
  for n in "$@"; do start_server "$n"; done
  deadline=$(($(now) + limit * 1000000))
  left=$#
  while ((left > 0)); do
    for n in "$@"; do
      [ -z "${done_us[$n]}" ] || continue
      running "$n"
      if [ -z "${on_us[$n]}" ]; then
        on_line "$n" && on_us[$n]=$(now)
      elif drained "$n"; then
        done_us[$n]=$(now)
        drain_us[$n]=$((done_us[$n] - on_us[$n]))
        left=$((left - 1))
      fi
    done
    [ "$(now)" -lt "$deadline" ] || give_up "the drain of sites $*" "$1"
    sleep 0.05
  done
  for n in "$@"; do
    echo "site $n: $(q "SELECT COUNT(*) FROM $(site_name "$n").Records;") records in $(seconds "${drain_us[$n]}") s ($# at once)" >&2
    finish "$n"
  done
}

declare -a alone_us
start_cluster 58000
for n in $(seq "$sites"); do setup_file "$n"; done
open_query postgresql "$pg_socket"
table=()
for rt in $round_trips; do
  if [ "$rt" = 0 ]; then
    conn="host=127.0.0.1 port=$pg_port dbname=postgres"
  else
    start_forwarder "$rt"
    conn="host=127.0.0.1 port=$forwarder_port dbname=postgres"
  fi
  measured=$(measured_round_trip "$conn user=postgres")
  sum_us=0
  for n in $(seq "$sites"); do
    drain_together "$conn" "$n"
    alone_us[$n]=${drain_us[$n]}
    sum_us=$((sum_us + drain_us[$n]))
  done
  drain_together "$conn" $(seq "$sites")
  first=${on_us[1]} last=${done_us[1]}
  for n in $(seq "$sites"); do
    ((on_us[n] < first)) && first=${on_us[$n]}
    ((done_us[n] > last)) && last=${done_us[$n]}
    table+=("$(printf '%8s %10s %6s %9s %9s %7s' "$rt" "$measured" "site$n" \
      "$(seconds "${alone_us[$n]}")" "$(seconds "${drain_us[$n]}")" \
      "$(awk -v a="${drain_us[$n]}" -v b="${alone_us[$n]}" 'BEGIN { printf "%.2f", a / b }')")")
  done
  table+=("$(printf '%8s %10s %6s %9s %9s %7s' "$rt" "$measured" all "$(seconds "$sum_us")" \
    "$(seconds $((last - first)))" \
    "$(awk -v a="$((last - first))" -v b="$sum_us" 'BEGIN { printf "%.2f", a / b }')")")
  [ "$rt" = 0 ] || stop_forwarder
done

echo
echo "$sites sites in one database, each its server as its own role on its own schema and"
echo "its unit ($inputs inputs, $history day(s) of one-minute records each, 115200 bps);"
echo "round trip: as set and as measured (median of 20 SELECT 1), ms; the forwarder holds"
echo "each chunk half of it each way, give or take $jitter_pct%; drain seconds alone and"
echo "together, ratio together/alone (all: the sum of the drains alone against the wall"
echo "time of the drain together)"
printf '%8s %10s %6s %9s %9s %7s\n' "rt ms" measured server alone together ratio
printf '%s\n' "${table[@]}"
