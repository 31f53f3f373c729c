#!/usr/bin/env bash
# Takes docs/settings-sensors.png, docs/settings-schedule.png and docs/settings-name.png:
# the settings editor filled from a 20-input unit's block (the sensors tab it opens
# on, the telephone and schedule tab) and the name composer, on a virtual X display,
# each cropped to its window.
#
#   docs/settings_screenshot.sh [BUILD_DIR]      (default build)
#
# Builds the target veltrano-editor-demo. Needs xvfb-run and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELTRANO_SCREENSHOT_X:-}" ]; then
  VELTRANO_SCREENSHOT_X=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
build=$(realpath "${1:-build}")
cmake --build "$build" --target veltrano-editor-demo -j2 >/dev/null
work=$(mktemp -d)
demo=''
cleanup() {
  [ -n "$demo" ] && kill "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for what in sensors schedule name; do
  "$build/veltrano-editor-demo" "$what" 2>"$work/demo.err" &
  demo=$!
  sleep 2 # the window maps and paints
  kill -0 "$demo" || { cat "$work/demo.err" >&2; exit 1; }
  # No window manager: the window sits on the black root window, which -trim cuts away.
  import -window root "$work/root.png"
  out=$PWD/docs/settings-$what.png
  /usr/bin/convert "$work/root.png" -bordercolor black -border 1 -trim +repage -strip -colors 64 "PNG8:$out"
  kill "$demo" && wait "$demo" 2>/dev/null || true
  demo=''
  echo "$out"
done
