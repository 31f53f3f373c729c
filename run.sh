#!/usr/bin/env bash
# Installs what is needed, builds, and runs a demo: three simulated units of
# different models, speeds and firmware versions on pseudo-terminals; the server
# searches the ports for them, registers them in a fresh database and goes on line.
# With a display the window opens and connects by itself; without one the
# headless service polls until Ctrl-C. The browser terminal (veltrano-web) runs
# beside it and prints the address to open in a browser.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

data=${VELTRANO_DEMO_DIR:-$PWD/demo-data}
rm -rf "$data"
mkdir -p "$data"
# The demo's own preferences, apart from the user's: automatic connection on.
export XDG_CONFIG_HOME=$data/config
mkdir -p "$XDG_CONFIG_HOME/VELTRANO"
printf '[Misc]\nAutoConnect=1\n' >"$XDG_CONFIG_HOME/VELTRANO/VELTRANO Server plus.conf"

. scripts/demo-units.sh
ports="$data/sim-ports.txt"
demo_start_sim build "$ports"
trap 'kill "$demo_sim" 2>/dev/null || true' EXIT
cat "$ports"
# The ports without a simulated unit lead to no device, so that the search skips
# them at once whatever serial ports this machine has.
mapfile -t args < <(demo_port_args "$ports" "$data/no-device")
args+=(--data-dir "$data")

echo "Searching COM1..COM20 (about 45 s: each speed at which a port gives no answer costs 9 s)."
build/veltrano-server "${args[@]}" --headless --search

# The browser terminal, in the zone the simulated units' clocks keep; on a free port
# when its own (8470) is taken.
start_web() {
  build/veltrano-web --data-dir "$data" --time-zone Europe/Athens "$@" \
    >"$data/web-address.txt" 2>"$data/web.log" &
  demo_web=$!
  for _ in $(seq 50); do
    [ -s "$data/web-address.txt" ] && return 0
    kill -0 "$demo_web" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
start_web || start_web --listen 127.0.0.1:0 || { cat "$data/web.log" >&2; exit 1; }
trap 'kill "$demo_sim" "$demo_web" 2>/dev/null || true' EXIT
echo "Browser terminal (readings, charts, events, renames): $(cat "$data/web-address.txt")"

if [ -n "${DISPLAY:-}" ]; then
  build/veltrano-server "${args[@]}"
else
  echo "No display: running the headless service; Ctrl-C disconnects and ends it."
  build/veltrano-server "${args[@]}" --headless --connect
fi
