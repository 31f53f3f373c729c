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
# Private preferences that connect at start-up; none of the user's leak in.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir -p "$XDG_CONFIG_HOME/VELTRANO"
printf '[Misc]\nAutoConnect=1\n' >"$XDG_CONFIG_HOME/VELTRANO/VELTRANO Server plus.conf"
data=$work/data
mkdir -p "$data"
. scripts/demo-units.sh
demo_start_sim "$build" "$work/ports"
sim=$demo_sim
demo_register "$build" "$data"
mapfile -t args < <(demo_port_args "$work/ports")
"$build/veltrano-server" --data-dir "$data" "${args[@]}" 2>"$work/server.err" &
server=$!
# The grid shows "ΝΑΙ" for a unit as soon as its visit has marked it on line.
demo_wait_online "$data" "$server" || { cat "$work/server.err" >&2; exit 1; }
sleep 1 # the last repaint

# No window manager: the window sits on the black root window, which -trim cuts away.
import -window root "$work/root.png"
/usr/bin/convert "$work/root.png" -bordercolor black -border 1 -trim +repage -strip -colors 64 "PNG8:$out"
echo "$out"
