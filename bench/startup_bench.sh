#!/usr/bin/env bash
# Start-up time of the server on a large database, against what a start cannot do
# without: one PRAGMA quick_check pass (the sqlcipher tool) plus one cp of the same
# file, measured in the same run on the same warm file. Goal: a start with nothing
# to compact takes at most 1.5 times that sum.
#
#   bench/startup_bench.sh [SIZE_MB] [BUILD_DIR]     (default 1024 MB, build; BENCH_RUNS=3)
#
# The database is filled with Records rows by the sqlcipher tool until it reaches
# SIZE_MB. A start is `veltrano-server --headless --connect` on a database with no
# unit in use: the whole start-up (lock, check, backup, open, live tables emptied,
# listing), then exit status 1 because there is nothing to connect. Each figure is
# the median of BENCH_RUNS runs, interleaved. Then the oldest 30% of the records are
# deleted and one start that compacts is timed, with the start after it.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-1024}
build=$(realpath "${2:-build}")
runs=${BENCH_RUNS:-3}
[ -x "$build/veltrano-server" ] || { echo "$build/veltrano-server is not built" >&2; exit 2; }
command -v sqlcipher >/dev/null || { echo "the sqlcipher tool is missing" >&2; exit 2; }
key=$(sed -n 's/.*kDatabasePassword\[\] = "\(.*\)";/\1/p' src/store/database.h)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export QT_QPA_PLATFORM=offscreen
data=$work/data
db=$data/vtdb.db
mkdir -p "$data" "$HOME"

tool() { # SQL on the database through the sqlcipher tool, keyed as a terminal keys it
  printf "PRAGMA key='%s';\n.timeout 5000\n%s\n" "$key" "$1" | sqlcipher "$db"
}
size() { stat -c %s "$1"; }
now_us() { echo "${EPOCHREALTIME/./}"; }
start_server() { # seconds of one start; the status must be 1 (no unit in use)
  local t0 t1 status=0
  t0=$(now_us)
  "$build/veltrano-server" --data-dir "$data" --headless --connect 2>"$work/server.err" || status=$?
  t1=$(now_us)
  if [ "$status" -ne 1 ] || ! grep -q "does not allow connecting" "$work/server.err"; then
    echo "unexpected start (status $status):" >&2
    cat "$work/server.err" >&2
    exit 1
  fi
  echo $(((t1 - t0) / 1000))
}
check_once() {
  local t0 t1 out
  t0=$(now_us)
  out=$(tool "PRAGMA quick_check;")
  t1=$(now_us)
  [ "$out" = ok ] || { echo "quick_check: $out" >&2; exit 1; }
  echo $(((t1 - t0) / 1000))
}
copy_once() {
  local t0 t1
  t0=$(now_us)
  cp "$db" "$work/copy.db"
  t1=$(now_us)
  rm -f "$work/copy.db"
  echo $(((t1 - t0) / 1000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The schema, as the server makes it.
start_server >/dev/null
echo "filling $db to $size_mb MB ..."
fill_start=$(now_us)
batch=1000000
done_rows=0
while [ "$(size "$db")" -lt $((size_mb * 1024 * 1024)) ]; do
  tool "BEGIN;
WITH RECURSIVE n(i) AS (SELECT $done_rows + 1 UNION ALL SELECT i + 1 FROM n WHERE i < $done_rows + $batch)
INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value,
                     Rec_Sensortype, Rec_SensRecSN)
SELECT 'A1000001', i % 20 + 1, datetime('2015-01-01', '+' || (i / 20) || ' minutes'),
       (i % 400) / 10.0, 0, i / 20 + 1 FROM n;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
  done_rows=$((done_rows + batch))
done
rows=$(tool "SELECT COUNT(*) FROM Records;")
free_pages=$(tool "PRAGMA freelist_count;")
pages=$(tool "PRAGMA page_count;")
page_size=$(tool "PRAGMA page_size;")
echo "filled in $((($(now_us) - fill_start) / 1000000)) s: $rows rows, $(($(size "$db") / 1048576)) MB," \
  "$pages pages of $page_size bytes, $free_pages free"

cat "$db" >/dev/null # every figure below on a warm file
start_server >/dev/null
starts=() checks=() copies=()
for ((r = 0; r < runs; r++)); do
  checks+=("$(check_once)")
  copies+=("$(copy_once)")
  starts+=("$(start_server)")
done
check_ms=$(median "${checks[@]}")
copy_ms=$(median "${copies[@]}")
start_ms=$(median "${starts[@]}")
base_ms=$((check_ms + copy_ms))
printf 'quick_check (sqlcipher tool)   %6d ms   runs: %s\n' "$check_ms" "${checks[*]}"
printf 'cp                             %6d ms   runs: %s\n' "$copy_ms" "${copies[*]}"
printf 'start-up, nothing to compact   %6d ms   runs: %s\n' "$start_ms" "${starts[*]}"
awk -v s="$start_ms" -v b="$base_ms" \
  'BEGIN { printf "ratio                          %6.2f   (goal: at most 1.50)\n", s / b }'

cutoff=$(tool "SELECT CAST(MAX(rowid) * 0.3 AS INTEGER) FROM Records;")
tool "DELETE FROM Records WHERE rowid <= $cutoff; PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
echo "deleted the oldest 30% of the records: $(tool "PRAGMA freelist_count;") of" \
  "$(tool "PRAGMA page_count;") pages free, $(($(size "$db") / 1048576)) MB"
compacting_ms=$(start_server)
printf 'start-up that compacts         %6d ms   (now %d MB)\n' "$compacting_ms" \
  "$(($(size "$db") / 1048576))"
printf 'next start-up                  %6d ms\n' "$(start_server)"
