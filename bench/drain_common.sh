# Shell functions the drain benchmarks share (sourced, not run): the clock, one database
# connection kept open for the polls, the throwaway cluster reachable over TCP, and the
# delay forwarder in front of it. The sourcing script sets `work` (its temporary folder)
# and cleanup(), and, for the forwarder, `jitter_pct`.

# Runs the sourcing script's cleanup() at its end, whatever ends it, in a home of its
# own under $work (no user settings) and without a window.
start_run() {
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
  export QT_QPA_PLATFORM=offscreen
  mkdir -p "$HOME"
}

now() { echo "${EPOCHREALTIME/./}"; } # microseconds
seconds() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1e6 }'; }

# open_query file DATA_DIR | open_query postgresql CONNINFO: one connection kept open
# for the run's polls; a new sqlcipher process would derive the key again for every
# poll, costing the cores the server is measured on. Needs scripts/demo-units.sh.
open_query() {
  if [ "$1" = file ]; then
    coproc QUERY { exec sqlcipher -batch -noheader -list -cmd ".timeout 5000" "$2/vtdb.db" 2>>"$work/query.err"; }
    echo "$demo_key" >&"${QUERY[1]}"
  else
    coproc QUERY { exec psql -X -q -A -t "$2" 2>>"$work/query.err"; }
  fi
  query_pid=$QUERY_PID
  query_in=${QUERY[1]} query_out=${QUERY[0]}
}
close_query() {
  exec {query_in}>&-
  wait "$query_pid" 2>/dev/null || true
  query_pid=''
}
# q SQL: the last line of the answer.
q() {
  local line answer=''
  printf '%s\nSELECT '\''@end'\'';\n' "$1" >&"$query_in"
  while read -r -t 10 -u "$query_out" line; do
    [ "$line" = @end ] && { echo "$answer"; return 0; }
    answer=$line
  done
  echo "the database did not answer: $1" >&2
  cat "$work/query.err" >&2
  return 1
}

# The inputs in use whose cursor stands where the unit writes.
copied_sql="SELECT COUNT(*) FROM Sensors_Info JOIN Sensors_Current_Condition
  ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber AND SeCC_Sensornumber = SeI_Sensornumber
  WHERE SeI_Used = 1 AND SeI_RecordsTable_Lastpagesn = SeCC_Lastpagesn
  AND SeI_RecordsTable_Pagebyteswritten = SeCC_Pagebyteswritten;"

# start_cluster BASE_PORT: a cluster in $work/pg listening on its socket and on
# 127.0.0.1 at BASE_PORT + (pid % 1000), apart from the tests' ports (54000..) and the
# other benchmarks'; sets pg_socket, pg_port and cluster.
start_cluster() {
  local port=$(($1 + $$ % 1000))
  pg_socket=$(scripts/test-postgres.sh start "$work/pg" "$port")
  cluster=yes
  echo "listen_addresses = '127.0.0.1'" >>"$work/pg/data/postgresql.conf"
  scripts/test-postgres.sh restart "$work/pg"
  pg_port=$port
}

# start_forwarder ROUND_TRIP_MS: bench/delay_forwarder.mjs in front of the cluster's
# TCP port, half the round trip each way give or take jitter_pct percent; sets
# forwarder (its pid) and forwarder_port.
start_forwarder() {
  local delay jitter
  delay=$(awk -v rt="$1" 'BEGIN { printf "%.3f", rt / 2 }')
  jitter=$(awk -v d="$delay" -v p="$jitter_pct" 'BEGIN { printf "%.3f", d * p / 100 }')
  : >"$work/forwarder.out"
  node bench/delay_forwarder.mjs --to "127.0.0.1:$pg_port" --delay "$delay" \
    --jitter "$jitter" >"$work/forwarder.out" 2>>"$work/forwarder.err" &
  forwarder=$!
  local deadline=$(($(now) + 10 * 1000000))
  until grep -q '^listening ' "$work/forwarder.out"; do
    if ! kill -0 "$forwarder" 2>/dev/null || [ "$(now)" -ge "$deadline" ]; then
      echo "the forwarder did not start" >&2
      cat "$work/forwarder.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  forwarder_port=$(awk '{ print $2; exit }' "$work/forwarder.out")
}

stop_forwarder() {
  kill -TERM "$forwarder"
  wait "$forwarder" 2>/dev/null || true
  forwarder=''
}

# The median of 20 "SELECT 1" over CONNINFO, in ms.
measured_round_trip() {
  { printf '%s\n' '\timing on'; printf 'SELECT 1;\n%.0s' {1..20}; } |
    psql -X -q -A -t "$1" | awk '$1 == "Time:" { print $2 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}
