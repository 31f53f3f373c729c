#!/usr/bin/env bash
# Soak: the headless server killed with SIGKILL in the middle of a download, ROUNDS
# times (default 20), started again each time, then left to finish the download; at
# the end the database is compared with the memory of the simulated unit (soak_check)
# and the lost and duplicated rows are printed. Both must be 0.
#
#   bench/soak.sh [BUILD_DIR]        (default build; ROUNDS=20)
#
# The unit (veltrano-sim, 115200 bps) logs 4 inputs every minute with 5 days of
# memory written, and an event every 15 minutes: about 70 half pages an input, over
# a minute of download, so that every kill falls inside it. Each round waits until the
# new run has stored rows, then kills it after a random 0..1.5 s (between half pages,
# in the pause between cycles or in the middle of a store).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-20}
for p in veltrano-server veltrano-sim soak_check; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }

serial=A1000001 inputs=4 interval=1 events=15 history=5
work=$(mktemp -d)
sim='' server=''
cleanup() {
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
data=$work/data
mkdir -p "$data" "$HOME"
. scripts/demo-units.sh
db() { sqlcipher -cmd ".timeout 5000" "$data/vtdb.db" "$demo_key" "$1" 2>/dev/null | tail -n1; }
now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

from_ms=$(now_ms)
"$build/veltrano-sim" --unit "com=1,serial=$serial,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=$inputs,interval=$interval,events=$events,history=$history" >"$work/ports" &
sim=$!
for _ in $(seq 50); do [ -s "$work/ports" ] && break; sleep 0.1; done
to_ms=$(now_ms)
[ -s "$work/ports" ] || { echo "veltrano-sim did not print its port" >&2; exit 1; }
mkdir -p "$data"
"$build/veltrano-server" --headless --data-dir "$data" --connect >/dev/null 2>&1 || true
{
  echo "$demo_key"
  demo_unit_sql "$serial" VELTRANO-1C 1.22 1 115200 20 4 "$inputs" 'Soak'
} | sqlcipher "$data/vtdb.db" >/dev/null
mapfile -t args < <(demo_port_args "$work/ports")

stored() { db "SELECT (SELECT COUNT(*) FROM Records) + (SELECT COUNT(*) FROM Events);"; }
copied() { # every cursor of the unit stands where it writes
  db "SELECT (SELECT COUNT(*) FROM Sensors_Info JOIN Sensors_Current_Condition
        ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber AND SeCC_Sensornumber = SeI_Sensornumber
        WHERE SeI_Used = 1 AND SeI_RecordsTable_Lastpagesn = SeCC_Lastpagesn
        AND SeI_RecordsTable_Pagebyteswritten = SeCC_Pagebyteswritten) = $inputs
      AND (SELECT COUNT(*) FROM Systems_Info JOIN Systems_Current_Condition
        ON SyCC_SyI_Serialnumber = SyI_Serialnumber
        WHERE SyI_EventsTable_Lastpagesn = SyCC_EventsFile_Lastpagesn
        AND SyI_EventsTable_Pagebyteswritten = SyCC_EventsFile_Pagebyteswritten) = 1;"
}
start_server() {
  "$build/veltrano-server" --headless --data-dir "$data" --connect "${args[@]}" 2>>"$work/server.err" &
  server=$!
}

mid_drain=0
begin=${EPOCHREALTIME/./}
for round in $(seq "$rounds"); do
  before=$(stored)
  start_server
  for _ in $(seq 600); do
    now=$(stored)
    [ -n "$now" ] && [ "$now" -gt "$before" ] && break
    kill -0 "$server" 2>/dev/null || { echo "the server ended in round $round" >&2; cat "$work/server.err" >&2; exit 1; }
    sleep 0.05
  done
  ms=$((RANDOM % 1500))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  [ "$(copied)" = 0 ] && mid_drain=$((mid_drain + 1))
  kill -KILL "$server"
  wait "$server" 2>/dev/null || true
  server=''
  printf 'round %2d: %s rows stored before the kill\n' "$round" "$(stored)"
done

start_server
for _ in $(seq 1200); do
  [ "$(copied)" = 1 ] && break
  sleep 0.1
done
took=$(( (${EPOCHREALTIME/./} - begin) / 1000000 ))
echo "$rounds kills ($mid_drain with the download unfinished), then the rest of the download: ${took} s"
status=0
"$build/soak_check" "$data" "$serial" "$inputs" "$interval" "$events" "$history" "$from_ms" "$to_ms" || status=$?
kill -INT "$server"
wait "$server" || { echo "the server's exit status after SIGINT: $?" >&2; status=1; }
server=''
grep -i "locked\|error" "$work/server.err" >&2 || true
exit "$status"
