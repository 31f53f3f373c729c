#!/usr/bin/env bash
# veltrano-web against the database it reads, and its overview in a browser: every
# figure of bench/web_bench.cpp on the keyed file, then on a throwaway PostgreSQL
# cluster, then bench/web_paint.mjs. Run by hand (not in ctest):
#
#   bench/web_bench.sh [BUILD_DIR] [RUNS]          (default build, 5 runs)
#
# BUILD_DIR holds web_bench and veltrano-web:
#   cmake --build BUILD_DIR --target web_bench veltrano-web
# The cluster (scripts/test-postgres.sh) lives in a folder of its own under /tmp and is
# stopped and removed at the end, whatever happens. The database's own CSV output comes
# from the sqlcipher tool and psql; the browser part needs Node.js, /usr/bin/chromium
# and tests/browser/node_modules (scripts/install-deps.sh installs them all).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
for program in web_bench veltrano-web; do
  [ -x "$build/$program" ] || { echo "$build/$program is not built" >&2; exit 2; }
done
for tool in sqlcipher psql node; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

echo "== the keyed file"
"$build/web_bench" "$runs"

echo
echo "== PostgreSQL"
cluster=$(mktemp -d /tmp/vtwb-XXXXXX)
cleanup() {
  scripts/test-postgres.sh stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$cluster"
}
trap cleanup EXIT
# A port apart from the tests' clusters (54000.., 55000..): it also keys the server's
# shared memory.
conninfo=$(scripts/test-postgres.sh start "$cluster" $((56000 + $$ % 1000)))
"$build/web_bench" --database "$conninfo" "$runs"
cleanup
trap - EXIT

echo
echo "== the overview in Chromium"
node bench/web_paint.mjs "$build" "$runs"
