#!/usr/bin/env bash
# Takes docs/mainfrm.png: the window on line with three simulated units
# (veltrano-sim), on a virtual X display, cropped to the window.
#
#   docs/screenshot.sh [BUILD_DIR]      (default build)
#
# Needs xvfb-run, ImageMagick and the sqlcipher tool.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELTRANO_SCREENSHOT_X:-}" ]; then
  VELTRANO_SCREENSHOT_X=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=$(realpath "${1:-build}")
out=$PWD/docs/mainfrm.png
for p in veltrano-server veltrano-sim; do
  [ -x "$build/$p" ] || { echo "$build/$p is not built" >&2; exit 2; }
done

work=$(mktemp -d)
sim='' server=''
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A private settings store that connects at start-up; no user settings leak in.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$XDG_CONFIG_HOME/VELTRANO"
printf '[Misc]\nAutoConnect=1\n' >"$XDG_CONFIG_HOME/VELTRANO/VELTRANO Server plus.conf"
data=$work/data
mkdir -p "$data"
key="PRAGMA key='q4m9xvt2hd7rw0pz';"

"$build/veltrano-sim" \
  --unit com=1,serial=A1000001,model=VELTRANO-1C,softver=1.22,baud=115200,inputs=4 \
  --unit com=2,serial=B2000002,model=VELTRANO-2D,softver=1.30,baud=57600,inputs=3 \
  --unit com=3,serial=B3000003,model=VELTRANO-1B,softver=1.18,baud=38400,inputs=2 \
  >"$work/ports" &
sim=$!
for _ in $(seq 50); do
  [ "$(wc -l <"$work/ports")" -ge 3 ] && break
  sleep 0.1
done

# A first start creates the database (and refuses to connect: no units yet).
"$build/veltrano-server" --headless --data-dir "$data" --connect >/dev/null 2>&1 || true
register() { # serial model softver com baud sensors mains used name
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
{
  echo "$key"
  register A1000001 VELTRANO-1C 1.22 1 115200 20 4 4 'Ψυκτικός θάλαμος 1'
  register B2000002 VELTRANO-2D 1.30 2 57600 8 2 3 'Φαρμακείο'
  register B3000003 VELTRANO-1B 1.18 3 38400 20 4 2 'Αποθήκη εμβολίων'
} | sqlcipher "$data/vtdb.db" >/dev/null

args=(--data-dir "$data")
while IFS= read -r line; do args+=(--port "$line"); done <"$work/ports"
"$build/veltrano-server" "${args[@]}" 2>"$work/server.err" &
server=$!

# The grid shows "ΝΑΙ" for a unit as soon as its visit has marked it on line.
online=0
for _ in $(seq 300); do
  online=$(sqlcipher "$data/vtdb.db" "$key" \
    "SELECT count(*) FROM Systems_Info WHERE SyI_Online = 1;" 2>/dev/null | tail -n1 || true)
  [ "$online" = 3 ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ "$online" != 3 ]; then
  echo "the units did not come on line:" >&2
  cat "$work/server.err" >&2
  exit 1
fi
sleep 1 # the last repaint

# No window manager: the window sits on the black root window, which -trim cuts away.
import -window root "$work/root.png"
/usr/bin/convert "$work/root.png" -bordercolor black -border 1 -trim +repage -strip -colors 64 "PNG8:$out"
echo "$out"
