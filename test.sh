#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, with a throwaway
# PostgreSQL cluster of its own for the tests of the PostgreSQL store.
#   ./test.sh [ctest arguments]             the normal build, in build/
#   ./test.sh --sanitize [ctest arguments]  with ASan and UBSan, in build-sanitize/
#   ./test.sh --tsan [ctest arguments]      the tests labelled "threads" under
#                                           ThreadSanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build
config=()
targets=()
ctest_args=()
case "${1:-}" in
  --sanitize)
    shift
    build=build-sanitize
    config=(-DVELTRANO_SANITIZE=ON)
    # Halt at the first report; leaks are reported except those of system libraries
    # that the suppression file names.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    ;;
  --tsan)
    shift
    build=build-tsan
    config=(-DVELTRANO_TSAN=ON)
    # Only the programs of the tests that start threads, and only those tests.
    targets=(--target thread_tests)
    ctest_args=(-L threads)
    # The first report ends the process with status 66, which fails its test (also
    # when it is a program the test started). The suppression file names the only
    # reports let through, those from inside libraries built without ThreadSanitizer.
    export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
    ;;
esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${config[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
# The cluster is stopped and removed however the run ends, Ctrl-C included. Tests that
# restart a server start their own through VELTRANO_TEST_PGCTL.
pg_dir=$(mktemp -d)
trap 'scripts/test-postgres.sh stop "$pg_dir" || true; rm -rf "$pg_dir"' EXIT
VELTRANO_TEST_POSTGRES=$(scripts/test-postgres.sh start "$pg_dir")
export VELTRANO_TEST_POSTGRES
export VELTRANO_TEST_PGCTL=$PWD/scripts/test-postgres.sh
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${ctest_args[@]}" "$@"
