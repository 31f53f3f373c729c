#!/usr/bin/env bash
# Cycle time of one unit on a plain line and behind a USB-serial adapter whose latency
# timer holds received bytes for 16 ms (veltrano-sim latency=16): what low-latency
# mode, or the udev rule in packaging/, saves on every cycle.
#
#   bench/latency_bench.sh [BUILD_DIR]      (default build; CYCLES=3, LATENCIES="0 16")
#
# The headless server polls the unit for CYCLES cycles with the link's debug lines
# stamped with the time since its start; a cycle lasts from its first frame to the
# result of its last exchange. The first cycle also opens the port and checks the
# unit's identity and is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cycles=${CYCLES:-3}
latencies=${LATENCIES:-0 16}
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }

work=$(mktemp -d)
sim=''
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# No user settings, no window.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
. scripts/demo-units.sh

# Prints the length of every cycle after the first, in ms, one a line.
cycle_times() {
  local latency=$1 data=$work/data-$1 ports=$work/ports-$1 log=$work/server-$1.log
  mkdir -p "$data" "$HOME"
  "$build/veltrano-sim" --unit \
    "com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,inputs=4,history=0,events=0,latency=$latency" \
    >"$ports" &
  sim=$!
  for _ in $(seq 50); do
    [ -s "$ports" ] && break
    sleep 0.1
  done
  # A first start creates the database (and refuses to connect: no units yet).
  "$build/veltrano-server" --headless --data-dir "$data" --connect >/dev/null 2>&1 || true
  { echo "$demo_key"; demo_unit_sql A1000001 VELTRANO-1C 1.22 1 115200 20 4 4 'Θάλαμος'; } |
    sqlcipher "$data/vtdb.db" >/dev/null
  QT_LOGGING_RULES='veltrano.link.debug=true' QT_MESSAGE_PATTERN='%{time process} %{message}' \
    "$build/veltrano-server" --headless --data-dir "$data" --connect --cycles "$cycles" \
    --port "$(head -n1 "$ports")" 2>"$log" >/dev/null
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=''
  # Cycles start at least 500 ms after the previous one ended; the exchanges of one
  # cycle follow each other closely.
  awk '$2 == "frame" {
         t = $1 + 0
         if (n == 0 || t - end > 0.3) { if (n > 1) print int((end - start) * 1000); start = t; n++ }
       }
       $2 == "command" && $4 == "result" { end = $1 + 0 }
       END { if (n > 1) print int((end - start) * 1000) }' "$log"
}

printf '%-12s %s\n' "latency ms" "cycle ms (cycles 2..$cycles)"
for latency in $latencies; do
  printf '%-12s %s\n' "$latency" "$(cycle_times "$latency" | tr '\n' ' ')"
done
