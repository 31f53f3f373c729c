#!/usr/bin/env bash
# Installs what is needed, builds, and runs a demo: three simulated units on
# pseudo-terminals, registered in a fresh database, polled by the server.
# With a display the window opens (press "Σύνδεση"); without one the headless
# service polls until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

data=${VELTRANO_DEMO_DIR:-$PWD/demo-data}
rm -rf "$data"
mkdir -p "$data"

ports="$data/sim-ports.txt"
build/veltrano-sim \
  --unit com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=4 \
  --unit com=2,serial=B2000002,model=VELTRANO-2D,softver=1.30,baud=57600,inputs=3 \
  --unit com=3,serial=B3000003,model=VELTRANO-1B,softver=1.18,baud=38400,inputs=2 \
  >"$ports" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ "$(wc -l <"$ports")" -ge 3 ] && break
  sleep 0.1
done
cat "$ports"

# A first start creates the database with its schema (and refuses to connect: no units yet).
build/veltrano-server --headless --data-dir "$data" --connect >/dev/null 2>&1 || true

# Register the three units the way a search would, through the terminals' contract.
register() { # serial model softver com baud sensors mains used
  local s=$1 model=$2 ver=$3 com=$4 baud=$5 sensors=$6 mains=$7 used=$8
  cat <<SQL
INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport,
  SyI_Baudrate, SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used,
  SyI_EventsTable_Pagebyteswritten, SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN)
  VALUES ('$s', '$model', '$ver', '1.0', $com, $baud, $com, 'Demo $com', 0, 1, 0, 0, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $sensors)
INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_Maxlimit,
  SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeI_Sensorname, SeI_Used,
  SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, SeI_RecordsTable_LastrecSN)
  SELECT '$s', i, 0, 30.0, 2.0, 1, 1, '', CASE WHEN i <= $used THEN 1 ELSE 0 END, 0, 0, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $mains)
INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername, PmI_Used)
  SELECT '$s', i, '', CASE WHEN i = 1 THEN 1 ELSE 0 END FROM n;
SQL
}
{
  echo "PRAGMA key='q4m9xvt2hd7rw0pz';"
  register A1000001 VELTRANO-1C 1.22 1 115200 20 4 4
  register B2000002 VELTRANO-2D 1.30 2 57600 8 2 3
  register B3000003 VELTRANO-1B 1.18 3 38400 20 4 2
} | sqlcipher "$data/vtdb.db" >/dev/null

args=(--data-dir "$data")
while IFS= read -r line; do args+=(--port "$line"); done <"$ports"

if [ -n "${DISPLAY:-}" ]; then
  build/veltrano-server "${args[@]}"
else
  echo "No display: running the headless service; Ctrl-C disconnects and ends it."
  build/veltrano-server "${args[@]}" --headless --connect
fi
