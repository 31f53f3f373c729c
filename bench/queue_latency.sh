#!/usr/bin/env bash
# How long a terminal's ping waits until the server marks it served: on the file (the
# check once a second) and on PostgreSQL (the insert's notification wakes the server).
#
#   bench/queue_latency.sh [BUILD_DIR]      (default build; PINGS=20 per database)
#
# The headless server runs on line with one simulated unit, its schedule's debug lines
# stamped with the time of day. Each ping is inserted by the database's own tool at a
# moment unrelated to the server's timers; its wait runs from the tool's return (the
# insert committed) to the server's "pings served" line, 0 when the server was quicker
# than the tool's own exit. Prints the median and the largest wait in ms for each
# database. Needs scripts/test-postgres.sh (PostgreSQL 15).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
pings=${PINGS:-20}
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done

work=$(mktemp -d /tmp/vtlatXXXX)
chmod 755 "$work" # the cluster runs as the user postgres when this runs as root
sim='' server=''
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  scripts/test-postgres.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
. scripts/demo-units.sh

"$build/veltrano-sim" --unit \
  "com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,inputs=2,history=0,events=0" \
  >"$work/ports" &
sim=$!
for _ in $(seq 50); do [ -s "$work/ports" ] && break; sleep 0.1; done

mkdir -p "$work/pg"
conn=$(scripts/test-postgres.sh start "$work/pg" 54$((RANDOM % 900 + 100)))

# sql DATABASE: runs standard input in the file (DATABASE is its folder) or on PostgreSQL.
sql() {
  if [ "$1" = file ]; then
    { echo "$demo_key"; cat; } | sqlcipher "$work/file/vtdb.db" >/dev/null
  else
    psql -X -q "$conn" >/dev/null
  fi
}

# seconds DATE_TIME: hh:mm:ss.fraction as seconds of the day.
seconds() { awk -F: '{ printf "%.6f\n", $1 * 3600 + $2 * 60 + $3 }' <<<"$1"; }

waits() { # file | postgres: one wait in ms a line
  local db=$1 data=$work/$1 log=$work/$1.log
  local args=(--headless --data-dir "$data" --connect --port "$(head -n1 "$work/ports")")
  [ "$db" = postgres ] && args+=(--database "$conn")
  mkdir -p "$data"
  "$build/veltrano-server" "${args[@]}" >/dev/null 2>&1 || true
  demo_unit_sql A1000001 VELTRANO-1C 1.22 1 115200 20 4 2 'Θάλαμος' | sql "$db"
  QT_LOGGING_RULES='veltrano.schedule.debug=true' QT_MESSAGE_PATTERN='%{time hh:mm:ss.zzz} %{message}' \
    "$build/veltrano-server" "${args[@]}" 2>"$log" >/dev/null &
  server=$!
  for _ in $(seq 100); do grep -q "going on line" "$log" && break; sleep 0.1; done
  sleep 2
  local sent=()
  for _ in $(seq "$pings"); do
    local before
    before=$(seconds "$(date +%H:%M:%S.%N)")
    echo "INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (0);" | sql "$db"
    sent+=("$before $(seconds "$(date +%H:%M:%S.%N)")")
    sleep "0.$((RANDOM % 900 + 300))"
  done
  sleep 1.5
  kill -INT "$server"
  wait "$server" || true
  server=''
  local served
  served=$(grep "pings served" "$log" | while read -r time _; do seconds "$time"; done)
  # Each ping is answered by the first "served" line after the tool started; the server
  # may write it before the tool has returned (0 then). Pings are 300 ms apart at least.
  printf '%s\n' "${sent[@]}" | awk -v served="$served" '
    BEGIN { n = split(served, s, "\n") }
    { for (i = 1; i <= n; i++) if (s[i] + 0 >= $1) { w = (s[i] - $2) * 1000; printf "%d\n", w < 0 ? 0 : w; break } }'
}

summary() { sort -n | awk '{ v[NR] = $1 } END { printf "median %d ms, largest %d ms (%d pings)\n", v[int((NR + 1) / 2)], v[NR], NR }'; }

printf '%-12s %s\n' file "$(waits file | summary)"
printf '%-12s %s\n' postgresql "$(waits postgres | summary)"
