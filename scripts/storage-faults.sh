#!/usr/bin/env bash
# The storage-fault sweep run wide: every write and every sync of a registration and
# of a records download fails in turn (a full disk from then on, a passing I/O error,
# a failed sync), where the tests try only a few of them. Each point checks that the
# problem is reported, that rows and cursor are stored together or not at all, that
# the file passes integrity_check, and that everything is stored exactly once after.
#
#   scripts/storage-faults.sh [BUILD_DIR]     (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for t in test_store test_polling; do
  [ -x "$build/$t" ] || { echo "$build/$t is not built" >&2; exit 2; }
done
export VELTRANO_FAULT_SWEEP=1 QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="veltrano.*=false"
start=$(date +%s)
"$build/test_store" --gtest_filter='StorageFaults.*'
"$build/test_polling" --gtest_filter='RecordsOnFailingStorage.*'
echo "storage fault sweep: $(($(date +%s) - start)) s"
