#!/usr/bin/env bash
# Many serial lines draining at once: UNITS simulated units, each on its own
# pseudo-terminal (COM1..COMn), every one with HISTORY days of one-minute records on
# INPUTS inputs to copy, against one such unit alone; in real time, on this host.
#
#   bench/lines_bench.sh [BUILD_DIR] [--database CONNINFO|cluster]
#        (default build; UNITS=10, INPUTS=20, HISTORY=1, ROUNDS=3, LIMIT_S=1200)
#
# For each database (the keyed file, then PostgreSQL when --database or
# VELTRANO_BENCH_POSTGRES names one; "cluster" starts a throwaway one with
# scripts/test-postgres.sh) it runs three times the headless server, each on a fresh
# database with the units registered as the search would:
#
# drain   1 unit, then UNITS units: the wall time from the server's start until every
#         input's cursor stands where its unit writes (no records pending, read from
#         the database every 50 ms), the ratio UNITS/1, and the server's CPU
#         (utime+stime) and peak RSS (VmHWM) at that moment; then SIGTERM, and the
#         server must exit 0.
# latency UNITS units mid-drain, ROUNDS times: right after the server's visit to one
#         unit (its log line) the unit is unplugged (veltrano-sim's control FIFO);
#         the time until the database shows it off line (SyI_Online = 0) is set
#         against the time between two visits to a unit in the same drain before
#         the first unplug (its line's cycle). The unit is plugged back and the next
#         round waits until it is on line again. While the server visits the units
#         one after another, the cycle spans the visits to all units and the wait is
#         that cycle less the unplugged unit's own visit; with a thread per line
#         both come down to the cycle of one line.
#
# The units log no events (events=0): only records are copied. Every wait polls its
# condition and gives up after LIMIT_S seconds with the server's last log lines.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
database=${VELTRANO_BENCH_POSTGRES:-}
while [ $# -gt 0 ]; do
  case $1 in
    --database)
      [ $# -ge 2 ] || { echo "--database needs a connection string or cluster" >&2; exit 2; }
      database=$2
      shift 2
      ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
build=$(realpath "$build")
units=${UNITS:-10} inputs=${INPUTS:-20} history=${HISTORY:-1} rounds=${ROUNDS:-3}
limit=${LIMIT_S:-1200}
((units >= 1 && units <= 20)) || { echo "UNITS must be 1..20 (one port each)" >&2; exit 2; }
((inputs >= 1 && inputs <= 20)) || { echo "INPUTS must be 1..20" >&2; exit 2; }
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }
[ -z "$database" ] || command -v psql >/dev/null || { echo "psql is missing" >&2; exit 2; }

work=$(mktemp -d /tmp/vtlines-XXXXXX)
chmod 755 "$work" # a cluster runs as the user postgres when this runs as root
sim='' server='' query_pid='' pg_base='' cluster='' schemas=()
cleanup() {
  # Everything is tried: a process that ends with its signal's status stops nothing.
  set +e
  local pid s
  for pid in "$server" "$sim" "$query_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  for s in "${schemas[@]}"; do
    psql -X -q "$pg_base" -c "DROP SCHEMA IF EXISTS $s CASCADE" >/dev/null 2>&1
  done
  [ -n "$cluster" ] && scripts/test-postgres.sh stop "$work/pg" >/dev/null 2>&1
  rm -rf "$work"
}
. bench/drain_common.sh
start_run
. scripts/demo-units.sh

serial_of() { printf 'A1%06d' "$1"; }

# Ends the bench when a wait runs out, with the server's last lines.
give_up() {
  echo "gave up after $limit s waiting for $1" >&2
  [ -f "$log" ] && tail -n 15 "$log" >&2
  exit 1
}

drained() { [ "$(q "$copied_sql")" = $((n * inputs)) ]; }
online() { q "SELECT SyI_Online FROM Systems_Info WHERE SyI_Serialnumber = '$(serial_of "$1")';"; }
all_online() { [ "$(q "SELECT COUNT(*) FROM Systems_Info WHERE SyI_Online = 1;")" = "$n" ]; }
visits() { grep -c "visit $(serial_of "$1") " "$log" || true; }
visited_since() { [ "$(visits "$1")" -gt "$2" ]; } # COM number, visits before
is_online() { [ "$(online "$1")" = "$2" ]; }         # COM number, 0 or 1

# wait_until WHAT COMMAND...: polls COMMAND every 50 ms while the server runs.
wait_until() {
  local what=$1 deadline=$(($(now) + limit * 1000000))
  shift
  until "$@"; do
    kill -0 "$server" 2>/dev/null || { echo "the server ended waiting for $what" >&2; tail -n 15 "$log" >&2; exit 1; }
    [ "$(now)" -lt "$deadline" ] || give_up "$what"
    sleep 0.05
  done
}

stop_server() {
  kill -TERM "$server"
  local deadline=$(($(now) + 60 * 1000000)) status=0
  while kill -0 "$server" 2>/dev/null; do
    [ "$(now)" -lt "$deadline" ] || give_up "the server to end after SIGTERM"
    sleep 0.05
  done
  wait "$server" || status=$?
  server=''
  [ "$status" = 0 ] || { echo "the server exited with status $status after SIGTERM" >&2; tail -n 15 "$log" >&2; exit 1; }
}

# setup DB N NAME: the simulator with N units, a fresh database with them registered.
setup() {
  db=$1 n=$2
  local name=$3 i units_args=()
  data=$work/$db-$name links=$work/$db-$name-links log=$work/$db-$name.log
  mkdir -p "$data" "$links"
  for i in $(seq "$n"); do
    units_args+=(--unit "com=$i,serial=$(serial_of "$i"),model=VELTRANO-1C,softver=1.22,baud=115200,inputs=$inputs,interval=1,events=0,history=$history")
  done
  : >"$work/ports" # there before the simulator's shell opens it
  "$build/veltrano-sim" --link-dir "$links" "${units_args[@]}" >"$work/ports" 2>>"$work/sim.log" &
  sim=$!
  local deadline=$(($(now) + 30 * 1000000))
  until [ "$(wc -l <"$work/ports")" -ge "$n" ]; do
    [ "$(now)" -lt "$deadline" ] || { echo "veltrano-sim did not print its ports" >&2; exit 1; }
    sleep 0.05
  done
  server_args=(--headless --data-dir "$data" --connect)
  if [ "$db" = postgresql ]; then
    local schema="vtlines_$$_$name"
    psql -X -q -v ON_ERROR_STOP=1 "$pg_base" -c "CREATE SCHEMA $schema" >/dev/null
    schemas+=("$schema")
    conn="$pg_base options='-c search_path=$schema'"
    server_args+=(--database "$conn")
  fi
  # A first start creates the database (and refuses to connect: no units yet).
  "$build/veltrano-server" "${server_args[@]}" >/dev/null 2>&1 || true
  {
    [ "$db" = file ] && echo "$demo_key"
    for i in $(seq "$n"); do
      demo_unit_sql "$(serial_of "$i")" VELTRANO-1C 1.22 "$i" 115200 20 4 "$inputs" "Line $i"
    done
  } | if [ "$db" = file ]; then
    sqlcipher "$data/vtdb.db" >/dev/null
  else
    psql -X -q -v ON_ERROR_STOP=1 "$conn" >/dev/null
  fi
  local line
  while IFS= read -r line; do server_args+=(--port "$line"); done <"$work/ports"
  if [ "$db" = file ]; then open_query file "$data"; else open_query postgresql "$conn"; fi
}

start_server() {
  QT_LOGGING_RULES='veltrano.polling.debug=true' QT_MESSAGE_PATTERN='%{time process} %{message}' \
    "$build/veltrano-server" "${server_args[@]}" >/dev/null 2>"$log" &
  server=$!
}

teardown() {
  close_query
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=''
}

# drain DB N: sets drain_us, cpu_s, rss_mb, rows.
drain() {
  setup "$1" "$2" "drain$2"
  local start stat f
  start=$(now)
  start_server
  wait_until "the records of $n units to be copied" drained
  drain_us=$(($(now) - start))
  read -r stat <"/proc/$server/stat"
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  cpu_s=$(awk -v t=$((f[11] + f[12])) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
  rss_mb=$(awk '$1 == "VmHWM:" { printf "%.1f", $2 / 1024 }' "/proc/$server/status")
  rows=$(q "SELECT COUNT(*) FROM Records;")
  stop_server
  teardown
  echo "$1: $2 unit(s) drained in $(seconds "$drain_us") s, $rows rows" >&2
}

# latency DB N: sets latencies (ms, one a line) and cycle_ms.
latency() {
  setup "$1" "$2" "latency"
  start_server
  wait_until "$n units on line" all_online
  local r k seen unplugged first_line='' ms=()
  for r in $(seq "$rounds"); do
    k=$(((r - 1) % n + 1))
    drained && echo "$1: the drain ended before unplug $r: raise HISTORY" >&2
    seen=$(visits "$k")
    wait_until "a visit to COM$k" visited_since "$k" "$seen"
    echo "unplug COM$k" >"$links/control"
    unplugged=$(now)
    [ -n "$first_line" ] || first_line=$(wc -l <"$log")
    wait_until "COM$k off line" is_online "$k" 0
    ms+=($((($(now) - unplugged) / 1000)))
    echo "plug COM$k" >"$links/control"
    wait_until "COM$k on line again" is_online "$k" 1
  done
  stop_server
  teardown
  latencies=$(printf '%s\n' "${ms[@]}")
  # Every unit's visits before the first unplug, in the order they were logged.
  cycle_ms=$(head -n "$first_line" "$log" | awk '$2 == "visit" {
      t = $1 + 0
      if ($3 in last) d[++m] = (t - last[$3]) * 1000
      last[$3] = t
    }
    END {
      if (m == 0) { print 0; exit }
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
      printf "%d\n", d[int((m + 1) / 2)]
    }')
  echo "$1: off line after unplug (ms): $(echo "$latencies" | tr '\n' ' ')line cycle ${cycle_ms} ms" >&2
}

databases=(file)
if [ -n "$database" ]; then
  if [ "$database" = cluster ]; then
    cluster=yes
    pg_base=$(scripts/test-postgres.sh start "$work/pg" $((56000 + $$ % 1000)))
  else
    pg_base=$database
  fi
  databases+=(postgresql)
fi

table=()
for d in "${databases[@]}"; do
  drain "$d" 1
  one_us=$drain_us
  table+=("$(printf '%-11s %5d %9s %7s %-30s %7s %8s' "$d" 1 "$(seconds "$one_us")" 1.00 - "$cpu_s" "$rss_mb")")
  drain "$d" "$units"
  many_us=$drain_us
  latency "$d" "$units"
  lat=$(echo "$latencies" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f/%.2f", v[int((NR + 1) / 2)] / 1000, v[NR] / 1000 }')
  table+=("$(printf '%-11s %5d %9s %7s %-30s %7s %8s' "$d" "$units" "$(seconds "$many_us")" \
    "$(awk -v a="$many_us" -v b="$one_us" 'BEGIN { printf "%.2f", a / b }')" \
    "$lat (cycle $(seconds $((cycle_ms * 1000))))" "$cpu_s" "$rss_mb")")
done

echo
echo "$units units of $inputs inputs, $history day(s) of one-minute records each; latency:"
echo "median/largest s of $rounds unplugs until off line, cycle: median s between visits to a unit"
printf '%-11s %5s %9s %7s %-30s %7s %8s\n' database units "drain s" ratio "latency s" "cpu s" "rss MB"
printf '%s\n' "${table[@]}"
