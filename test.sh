#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, with a throwaway
# PostgreSQL cluster of its own for the tests of the PostgreSQL store.
#   ./test.sh [ctest arguments]             the normal build, in build/
#   ./test.sh --sanitize [ctest arguments]  with ASan and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build
config=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build=build-sanitize
  config=(-DVELTRANO_SANITIZE=ON)
  # Halt at the first report; leaks are reported except those of system libraries
  # that the suppression file names.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${config[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The cluster is stopped and removed however the run ends, Ctrl-C included. Tests that
# restart a server start their own through VELTRANO_TEST_PGCTL.
pg_dir=$(mktemp -d)
trap 'scripts/test-postgres.sh stop "$pg_dir" || true; rm -rf "$pg_dir"' EXIT
VELTRANO_TEST_POSTGRES=$(scripts/test-postgres.sh start "$pg_dir")
export VELTRANO_TEST_POSTGRES
export VELTRANO_TEST_PGCTL=$PWD/scripts/test-postgres.sh
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
