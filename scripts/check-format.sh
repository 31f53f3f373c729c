#!/usr/bin/env bash
# Fails, naming them, when tracked C++ files are not as clang-format-14 writes them
# under the repository's .clang-format. `clang-format-14 -i FILE...` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || { echo "$format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
status=0
out=$("$format" --dry-run --Werror "${files[@]}" 2>&1) || status=$?
[ "$status" -eq 0 ] && exit 0
# Each difference is reported as "FILE:LINE:COLUMN: error: ..."; anything else is
# clang-format's own failure, shown as it is.
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$out" | sort -u)
if [ -z "$unformatted" ]; then
  echo "$out" >&2
  exit "$status"
fi
echo "not formatted as .clang-format says (clang-format-14 -i FILE fixes one):" >&2
sed 's/^/  /' <<<"$unformatted" >&2
exit 1
