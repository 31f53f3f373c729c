#!/usr/bin/env bash
# CPU time of the headless server on line with simulated units on pseudo-terminals
# (veltrano-sim), over one minute.
#
#   bench/server_cpu.sh [BUILD_DIR] [idle|drain]   (default build idle; BENCH_SECONDS=60)
#
# idle: three units whose memory is already copied (measured once every cursor stands
# where its unit writes): nothing to copy, overall and split into the polling cycles
# and the time between them (waiting for the next cycle while the one-second terminal
# timers run). A waiting server should use well under 1% of a core.
# drain: one unit with a full 204-page records ring on each of its 20 inputs (one
# sample a minute, 30 days), measured from the first rows stored: the server's CPU
# while it copies half a page an input every cycle, and the rows it stored.
#
# The server's CPU time is the sum of its threads' run time (/proc/PID/task/*/schedstat,
# in nanoseconds), sampled every 50 ms; its utime+stime from /proc/PID/stat before and
# after is printed as a cross-check. A sample interval belongs to a cycle when the
# server wrote (to the database or a line) or the simulator read or wrote in it or
# within 200 ms of it: between cycles the server only reads (the terminals' queues).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
mode=${2:-idle}
case $mode in idle | drain) ;; *) echo "unknown mode $mode (idle or drain)" >&2; exit 2 ;; esac
seconds=${BENCH_SECONDS:-60}
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }

work=$(mktemp -d)
sim='' server=''
cleanup() {
  [ -n "$server" ] && kill -INT "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# No user settings, no window.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
data=$work/data
mkdir -p "$data" "$HOME"
. scripts/demo-units.sh
db() { sqlcipher -cmd ".timeout 5000" "$data/vtdb.db" "$demo_key" "$1" 2>/dev/null | tail -n1; }
if [ "$mode" = idle ]; then
  demo_start_sim "$build" "$work/ports"
  sim=$demo_sim
  demo_register "$build" "$data"
else
  "$build/veltrano-sim" --unit com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=20,interval=1,events=0,history=30 >"$work/ports" &
  sim=$!
  for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
  "$build/veltrano-server" --headless --data-dir "$data" --connect >/dev/null 2>&1 || true
  { echo "$demo_key"; demo_unit_sql A1000001 VELTRANO-1C 1.22 1 115200 20 4 20 'Drain'; } |
    sqlcipher "$data/vtdb.db" >/dev/null
fi
mapfile -t args < <(demo_port_args "$work/ports")
"$build/veltrano-server" --headless --data-dir "$data" --connect "${args[@]}" 2>"$work/server.err" &
server=$!
records() { db "SELECT COUNT(*) FROM Records;"; }
if [ "$mode" = idle ]; then
  # Measured once every unit is on line and nothing is left to copy.
  demo_wait_online "$data" "$server" || { cat "$work/server.err" >&2; exit 1; }
  pending=''
  for _ in $(seq 300); do
    pending=$(db "SELECT (SELECT COUNT(*) FROM Sensors_Info JOIN Sensors_Current_Condition
        ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber AND SeCC_Sensornumber = SeI_Sensornumber
        WHERE SeI_Used = 1 AND (SeI_RecordsTable_Lastpagesn <> SeCC_Lastpagesn
          OR SeI_RecordsTable_Pagebyteswritten <> SeCC_Pagebyteswritten))
      + (SELECT COUNT(*) FROM Systems_Info JOIN Systems_Current_Condition
        ON SyCC_SyI_Serialnumber = SyI_Serialnumber WHERE SyCC_EventsFile_Lastpagesn IS NOT NULL
        AND (SyI_EventsTable_Lastpagesn <> SyCC_EventsFile_Lastpagesn
          OR SyI_EventsTable_Pagebyteswritten <> SyCC_EventsFile_Pagebyteswritten));")
    [ "$pending" = 0 ] && break
    sleep 0.1
  done
  [ "$pending" = 0 ] || { echo "the units' memory was not copied" >&2; exit 1; }
  sleep 1
else
  for _ in $(seq 300); do
    [ "$(records)" -gt 0 ] 2>/dev/null && break
    sleep 0.1
  done
fi
records_before=$(records)

ticks() { # utime+stime of the whole process, in clock ticks
  local stat f
  read -r stat <"/proc/$1/stat"
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))
}
runtime_ns=0
sample_runtime() { # the server's threads' run time; no process is started per sample
  local total=0 ns rest f
  for f in /proc/"$server"/task/*/schedstat; do
    read -r ns rest <"$f" 2>/dev/null || ns=0
    total=$((total + ns))
  done
  runtime_ns=$total
}
io_bytes=0
sample_io() { # bytes the server wrote plus bytes the simulator read and wrote
  local k v total=0
  while read -r k v; do
    case $k in wchar:) total=$((total + v)) ;; esac
  done <"/proc/$server/io"
  while read -r k v; do
    case $k in rchar: | wchar:) total=$((total + v)) ;; esac
  done <"/proc/$sim/io"
  io_bytes=$total
}

mkfifo "$work/tick"
exec {tick}<>"$work/tick" # nothing is ever written: read -t on it is a sleep without a process
ticks_before=$(ticks "$server")
start=${EPOCHREALTIME/./}
end=$((start + seconds * 1000000))
: >"$work/samples"
exec {out}>"$work/samples"
while :; do
  now=${EPOCHREALTIME/./}
  sample_runtime
  sample_io
  printf '%s %s %s\n' "$now" "$runtime_ns" "$io_bytes" >&"$out"
  [ "$now" -ge "$end" ] && break
  read -r -t 0.05 -u "$tick" _ || true
done
exec {out}>&-
ticks_after=$(ticks "$server")
hz=$(getconf CLK_TCK)
records_after=$(records)

kill -INT "$server"
wait "$server" && status=0 || status=$?
server=''

awk -v margin=4 -v hz="$hz" -v ticks=$((ticks_after - ticks_before)) -v status="$status" \
  -v mode="$mode" -v rows=$((records_after - records_before)) '
  { t[NR] = $1 / 1e6; cpu[NR] = $2 / 1e9; io[NR] = $3 }
  END {
    n = NR
    for (i = 2; i <= n; i++) active[i] = (io[i] != io[i - 1])
    for (i = 2; i <= n; i++) {
      incycle[i] = 0
      for (j = i - margin; j <= i + margin; j++) if (j >= 2 && j <= n && active[j]) incycle[i] = 1
    }
    cycles = 0; idleRun = 1e9
    for (i = 2; i <= n; i++) {
      dt = t[i] - t[i - 1]; dc = cpu[i] - cpu[i - 1]
      if (incycle[i]) {
        if (idleRun >= 1.0) cycles++
        idleRun = 0; cycWall += dt; cycCpu += dc
      } else {
        idleRun += dt; idleWall += dt; idleCpu += dc
      }
    }
    wall = t[n] - t[1]; total = cpu[n] - cpu[1]
    printf "measured             %.1f s of wall time, %d samples, %d polling cycles seen\n", wall, n, cycles
    printf "overall              %.4f CPU s per minute, %.3f%% of a core (utime+stime: %.2f s)\n", \
      total / wall * 60, total / wall * 100, ticks / hz
    if (mode == "drain") {
      printf "records stored       %d rows, %.0f rows/s, %.1f CPU ms per 1000 rows\n", \
        rows, rows / wall, (rows > 0 ? total / rows * 1e6 : 0)
      printf "server exit status   %d after SIGINT\n", status
      exit
    }
    if (idleWall > 0)
      printf "between cycles       %.4f CPU s per minute, %.3f%% of a core, over %.1f s\n", \
        idleCpu / idleWall * 60, idleCpu / idleWall * 100, idleWall
    if (cycles > 0)
      printf "in cycles            %.1f ms CPU per cycle, %.0f ms wall per cycle (with %.0f ms margins)\n", \
        cycCpu / cycles * 1000, cycWall / cycles * 1000, 2 * margin * 50
    printf "server exit status   %d after SIGINT\n", status
  }' "$work/samples"
