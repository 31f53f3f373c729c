#!/usr/bin/env bash
# Installs what is needed, builds, and makes the Debian package
# build/veltrano-server_VERSION_ARCH.deb (install it with
# apt-get install ./build/veltrano-server_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target package
