#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests (with their own PostgreSQL
# cluster and Chromium for the browser tests), the fuzz targets, the format check,
# the demo and the package need, and the browser tests' Node.js modules.
# Skips apt and npm entirely when everything is already there.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev
  libsqlcipher-dev sqlcipher
  libpq-dev postgresql-15 libcpp-httplib-dev
  libgtest-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  xvfb xauth imagemagick fonts-dejavu-core poppler-utils
  dpkg-dev desktop-file-utils curl
  chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The browser tests run on Node.js; any node on the PATH will do.
command -v node >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
# The browser tests' modules, exactly as tests/browser/package-lock.json pins them.
browser_tests="$(dirname "$0")/../tests/browser"
if [ ! -d "$browser_tests/node_modules" ]; then
  npm ci --prefix "$browser_tests" --no-audit --no-fund
fi
