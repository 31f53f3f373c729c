#!/usr/bin/env bash
# How large the database grows with the measurement records, which the server never
# deletes, on the file and on PostgreSQL, and what the file's size costs each start.
#
#   bench/growth_bench.sh [BUILD_DIR]   (default build; YEARS=5, STARTS=3)
#
# Each database is filled with what a unit brings in a year: one Records row a minute
# for each of its sensors (525,600 a sensor-year) and its event log, assumed at one
# Events row every 175 minutes (3,004 a unit-year: limits crossed and back, mains lost
# and back, the unit's own events). The rows are those the store writes (the server
# makes the schema, the same columns and indexes; date-times as the file's text, values
# in tenths as the unit reads them, 8-byte reals on both as the server binds them,
# running numbers per sensor), inserted by the databases' own tools in the order the
# server stores them on line: minute by minute, each minute's row of every sensor.
# That order matters: each sensor's rows go to the end of its own stretch of the
# index, not to the end of the whole index.
#   1 sensor-year:   a unit with one sensor for a year;
#   10 sensor-years: a unit with ten sensors for a year; then the same unit for YEARS
#                    years in all (YEARS=1: stop at 10).
# Printed for each: the rows, the file's size and PostgreSQL's (pg_total_relation_size
# of Records and Events, their indexes included), bytes per record (all of it over the
# records) and MB per sensor-year (MB and GB of 2^20 and 2^30 bytes). Then starts of
# the server (`veltrano-server --headless --connect` with no unit in use: the whole
# start-up, then exit status 1) on the file at 10 sensor-years and at the end: warm
# (the median of STARTS starts, the file read once before) and cold (one start after
# the file's pages were dropped from the page cache), each with its wall time and its
# CPU time (user and system) per GB: on a machine shared with other work the CPU time
# is what a start needs, the wall time what it took. Then one start on PostgreSQL for
# comparison. PostgreSQL runs in a throwaway cluster (scripts/test-postgres.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
years=${YEARS:-5}
starts=${STARTS:-3}
[ -x "$build/veltrano-server" ] || { echo "$build/veltrano-server is not built" >&2; exit 2; }
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }
command -v psql >/dev/null || { echo "psql is missing" >&2; exit 2; }
((years >= 1)) || { echo "YEARS must be at least 1" >&2; exit 2; }
key=$(sed -n 's/.*kDatabasePassword\[\] = "\(.*\)";/\1/p' src/store/database.h)

readonly kYearMinutes=525600 kMonthMinutes=43800 kEventMinutes=175 kSerial=A1000001

work=$(mktemp -d /tmp/vtgrowXXXX)
chmod 755 "$work" # the cluster runs as the user postgres when this runs as root
cleanup() {
  scripts/test-postgres.sh stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$work/pg"
cluster=$(scripts/test-postgres.sh start "$work/pg" 54$((RANDOM % 900 + 100)))

now_us() { echo "${EPOCHREALTIME/./}"; }
conninfo() { echo "$cluster options=-csearch_path=$1"; } # SCHEMA
tool() {                                                  # DATA_DIR: SQL on standard input
  { printf "PRAGMA key='%s';\n.timeout 5000\n" "$key"; cat; } | sqlcipher "$1/vtdb.db"
}
pg() { psql -X -q -t -A -v ON_ERROR_STOP=1 "$(conninfo "$1")"; } # SCHEMA: SQL on stdin

start_server() { # DATA_DIR [SCHEMA]: "WALL CPU" seconds of one start; the status must be 1
  local args=(--data-dir "$1" --headless --connect) status=0 TIMEFORMAT='%3R %3U %3S'
  [ $# -lt 2 ] || args+=(--database "$(conninfo "$2")")
  { time "$build/veltrano-server" "${args[@]}" 2>"$work/server.err" || status=$?; } 2>"$work/time"
  if [ "$status" -ne 1 ] || ! grep -q "does not allow connecting" "$work/server.err"; then
    echo "unexpected start (status $status):" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

# The server makes each database with its schema: a file in DATA_DIR, and in
# PostgreSQL the schema of the same name.
make_databases() { # NAME
  mkdir -p "$work/$1" "$work/$1-pg"
  echo "CREATE SCHEMA $1;" | pg public
  start_server "$work/$1" >/dev/null
  start_server "$work/$1-pg" "$1" >/dev/null
}

# Rows of one month, minutes [FROM, TO), of SENSORS sensors: the minute m, sensor s.
# A cold room's reading in tenths (a daily swing of 3 degrees and some noise); events
# every kEventMinutes: one in eight the unit's own (source 21, no value), the others a
# sensor's limit crossed (condition 1) or left (0) with its reading.
records_select() { # TIME: the select list over the columns m and s
  echo "'$kSerial', s, $1, (25 + abs(m % 1440 - 720) / 24 + (m * 7919 + s * 131) % 7) / 10.0,
        0, m + 1"
}
events_select() { # SENSORS TIME: the select list over the columns k (the event's number) and m
  echo "'$kSerial', CASE WHEN k % 8 = 7 THEN 21 ELSE k % $1 + 1 END, $2,
        CASE WHEN k % 8 = 7 THEN 0.0 ELSE (80 + k % 30) / 10.0 END,
        CASE WHEN k % 8 = 7 THEN k % 6 + 1 ELSE k % 2 END, 0, k + 1"
}
readonly kRecordsInsert="INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber,
  Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN)"
readonly kEventsInsert="INSERT INTO Events (Event_SyI_Serialnumber, Event_EventSource,
  Event_Datetime, Event_Value, Event_Condition, Event_SeI_Sensortype, Event_SystemEventSN)"

file_month_sql() { # SENSORS FROM TO
  local s=$1 from=$2 to=$3 time="datetime('2025-01-01', '+' || m || ' minutes')"
  local ev_from=$(((from + kEventMinutes - 1) / kEventMinutes)) ev_to=$(((to - 1) / kEventMinutes))
  cat <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $(((to - from) * s - 1))),
  r(m, s) AS (SELECT $from + i / $s, i % $s + 1 FROM n)
$kRecordsInsert SELECT $(records_select "$time") FROM r;
WITH RECURSIVE e(k) AS (SELECT $ev_from UNION ALL SELECT k + 1 FROM e WHERE k < $ev_to),
  d(k, m) AS (SELECT k, k * $kEventMinutes FROM e)
$kEventsInsert SELECT $(events_select "$s" "$time") FROM d;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
}

pg_month_sql() { # SENSORS FROM TO
  local s=$1 from=$2 to=$3 time="timestamp '2025-01-01' + m * interval '1 minute'"
  cat <<SQL
$kRecordsInsert SELECT $(records_select "$time")
  FROM generate_series(${from}::bigint, $((to - 1))) m CROSS JOIN generate_series(1, $s) s
  ORDER BY m, s;
$kEventsInsert SELECT $(events_select "$s" "$time")
  FROM generate_series($(((from + kEventMinutes - 1) / kEventMinutes))::bigint,
                       $(((to - 1) / kEventMinutes))) k
  CROSS JOIN LATERAL (SELECT k * $kEventMinutes AS m) t ORDER BY k;
SQL
}

# Year YEAR (0 = the first) of the unit with SENSORS sensors, month by month, into
# both databases of NAME.
fill_year() { # NAME SENSORS YEAR
  local name=$1 s=$2 first=$(($3 * kYearMinutes)) from to
  for ((from = first; from < first + kYearMinutes; from += kMonthMinutes)); do
    to=$((from + kMonthMinutes))
    file_month_sql "$s" "$from" "$to"
  done | tool "$work/$name" >/dev/null
  {
    for ((from = first; from < first + kYearMinutes; from += kMonthMinutes)); do
      to=$((from + kMonthMinutes))
      pg_month_sql "$s" "$from" "$to"
    done
    # What autovacuum does on a site after a year of inserts (its visibility map and
    # free space map count in the sizes); left to autovacuum here, it would run
    # during the file's timed starts.
    echo "VACUUM (ANALYZE) Records; VACUUM (ANALYZE) Events;"
  } | pg "$name"
}

mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
report() { # NAME SENSOR_YEARS
  local name=$1 sy=$2 records events file pg_sizes pg_total heap index ev
  records=$(echo "SELECT COUNT(*) FROM Records;" | tool "$work/$name")
  events=$(echo "SELECT COUNT(*) FROM Events;" | tool "$work/$name")
  [ "$records" -eq $((sy * kYearMinutes)) ] || { echo "$name: $records records" >&2; exit 1; }
  [ "$(echo "SELECT COUNT(*) FROM Records;" | pg "$name")" -eq "$records" ] ||
    { echo "$name: PostgreSQL holds another number of records" >&2; exit 1; }
  file=$(stat -c %s "$work/$name/vtdb.db")
  pg_sizes=$(echo "SELECT pg_relation_size('records'), pg_indexes_size('records'),
                          pg_total_relation_size('events');" | pg "$name")
  pg_total=$(awk -F'|' '{ print $1 + $2 + $3 }' <<<"$pg_sizes")
  awk -v sy="$sy" -v r="$records" -v e="$events" -v f="$file" -v p="$pg_total" 'BEGIN {
    printf "%3d sensor-year(s) %9d %6d | %8.1f %5.1f %6.1f | %8.1f %5.1f %6.1f\n", sy, r, e,
      f / 1048576, f / r, f / 1048576 / sy, p / 1048576, p / r, p / 1048576 / sy }'
  IFS='|' read -r heap index ev <<<"$pg_sizes"
  echo "      PostgreSQL: Records $(mb "$heap") MB and its index $(mb "$index") MB, Events $(mb "$ev") MB"
}

time_starts() { # NAME SENSOR_YEARS
  local name=$1 data=$work/$1 db=$work/$1/vtdb.db runs=() r
  # The fills' writes on their way to the disk would slow the starts' own: a site
  # starts long after its last bulk of writes.
  sync -f "$work"
  cat "$db" >/dev/null
  for ((r = 0; r < starts; r++)); do runs+=("$(start_server "$data")"); done
  sync "$db" # only clean pages can be dropped
  dd if="$db" iflag=nocache count=0 status=none # its pages leave the page cache
  runs+=("$(start_server "$data")" "$(start_server "$work/$name-pg" "$name")")
  printf '%s\n' "${runs[@]}" | awk -v sy="$2" -v gb="$(stat -c %s "$db")" \
      -v both="$(du -sh "$data" | cut -f1)" '
    function median(v, n,   i, j, t) { # sorts v[1..n]
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return v[int((n + 1) / 2)]
    }
    function line(what, w, c) {
      printf "  %-5s %6.2f s, %5.2f s per GB (CPU %6.2f s, %5.2f s per GB)\n", what, w, w / gb, c, c / gb
    }
    { wall[NR] = $1; cpu[NR] = $2 }
    END {
      n = NR - 2; gb /= 1073741824
      for (i = 1; i <= n; i++) runs = runs " " wall[i]
      printf "start-up at %d sensor-years, file of %.2f GB (with its backup: %s):\n", sy, gb, both
      line("warm", median(wall, n), median(cpu, n))
      printf "  warm runs:%s s\n", runs
      line("cold", wall[n + 1], cpu[n + 1])
      printf "  PostgreSQL %.2f s\n", wall[n + 2]
    }'
}

t0=$(now_us)
make_databases one
make_databases ten
echo "                     records events |  file MB  B/rec  MB/sy |    PG MB  B/rec  MB/sy"
fill_year one 1 0
report one 1
fill_year ten 10 0
report ten 10
time_starts ten 10
for ((y = 1; y < years; y++)); do
  fill_year ten 10 "$y"
  report ten $((10 * (y + 1)))
done
((years == 1)) || time_starts ten $((10 * years))
echo "in $((($(now_us) - t0) / 1000000)) s"
