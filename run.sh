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

. scripts/demo-units.sh
ports="$data/sim-ports.txt"
demo_start_sim build "$ports"
trap 'kill "$demo_sim" 2>/dev/null || true' EXIT
cat "$ports"
demo_register build "$data"
mapfile -t args < <(demo_port_args "$ports")
args+=(--data-dir "$data")

if [ -n "${DISPLAY:-}" ]; then
  build/veltrano-server "${args[@]}"
else
  echo "No display: running the headless service; Ctrl-C disconnects and ends it."
  build/veltrano-server "${args[@]}" --headless --connect
fi
