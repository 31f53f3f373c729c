# Three simulated units of different models, speeds and firmware versions (the third
# refuses the model command, so the search deduces its model), and their registration
# in a fresh database: the set-up shared by the demo (run.sh), the CPU benchmark and
# the screenshot. Source it from bash.
#
#   demo_start_sim BUILD PORTS_FILE      starts veltrano-sim in the background
#                                        (pid in $demo_sim), its COMn=PATH lines in PORTS_FILE
#   demo_register BUILD DATA_DIR         creates the database and registers the units
#                                        as the search would (without its minute of walking)
#   demo_port_args PORTS_FILE [NOWHERE]  prints --port COMn=PATH for each unit, one a line;
#                                        with NOWHERE, also COMn=NOWHERE for every other port
#   demo_wait_online DATA_DIR PID        waits (30 s at most) until all three are on line

demo_key="PRAGMA key='q4m9xvt2hd7rw0pz';"

demo_start_sim() {
  local build=$1 ports=$2
  "$build/veltrano-sim" \
    --unit com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=4 \
    --unit com=2,serial=B2000002,model=VELTRANO-2D,softver=1.30,baud=57600,inputs=3 \
    --unit com=3,serial=B3000003,model=VELTRANO-1B,softver=1.05,baud=38400,inputs=2 \
    >"$ports" &
  demo_sim=$!
  for _ in $(seq 50); do
    [ "$(wc -l <"$ports")" -ge 3 ] && return 0
    sleep 0.1
  done
  echo "veltrano-sim did not print its ports" >&2
  return 1
}

# The rows a search would write for one unit.
demo_unit_sql() { # serial model softver com baud sensors mains used name
  local s=$1 model=$2 ver=$3 com=$4 baud=$5 sensors=$6 mains=$7 used=$8 name=$9
  cat <<SQL
INSERT INTO Systems_Info (SyI_Serialnumber, SyI_Model, SyI_Softver, SyI_Hardver, SyI_Commport,
  SyI_Baudrate, SyI_Locationnumber, SyI_Systemname, SyI_Online, SyI_Used,
  SyI_EventsTable_Pagebyteswritten, SyI_EventsTable_Lastpagesn, SyI_EventsTable_LastrecSN)
  VALUES ('$s', '$model', '$ver', '1.0', $com, $baud, $com, '$name', 0, 1, 0, 0, 0);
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

demo_register() {
  local build=$1 data=$2
  mkdir -p "$data"
  # A first start creates the database with its schema (and refuses to connect: no units yet).
  "$build/veltrano-server" --headless --data-dir "$data" --connect >/dev/null 2>&1 || true
  {
    echo "$demo_key"
    demo_unit_sql A1000001 VELTRANO-1C 1.22 1 115200 20 4 4 'Ψυκτικός θάλαμος 1'
    demo_unit_sql B2000002 VELTRANO-2D 1.30 2 57600 8 2 3 'Φαρμακείο'
    demo_unit_sql B3000003 VELTRANO-1B 1.05 3 38400 20 4 2 'Αποθήκη εμβολίων'
  } | sqlcipher "$data/vtdb.db" >/dev/null
}

demo_port_args() {
  local line n
  while IFS= read -r line; do printf -- '--port\n%s\n' "$line"; done <"$1"
  [ $# -ge 2 ] || return 0
  for n in $(seq 20); do
    grep -q "^COM$n=" "$1" || printf -- '--port\nCOM%s=%s\n' "$n" "$2"
  done
}

demo_wait_online() {
  local data=$1 pid=$2 online=0
  for _ in $(seq 300); do
    online=$(sqlcipher "$data/vtdb.db" "$demo_key" \
      "SELECT count(*) FROM Systems_Info WHERE SyI_Online = 1;" 2>/dev/null | tail -n1 || true)
    [ "$online" = 3 ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the units did not come on line" >&2
  return 1
}
