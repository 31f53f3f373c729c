#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of its own layer's siblings or of a
# layer above it. Layers from the bottom: face, link, store, schedule, then
# polling / detect / settings side by side, ui and web side by side, app. The browser
# terminal (web) is a terminal of the database, not part of the server: it never
# includes the engine's schedule, polling or detect, nor the window.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
declare -A rank=([face]=0 [link]=1 [store]=2 [schedule]=3 [polling]=4 [detect]=4 [settings]=4
                 [ui]=5 [web]=5 [app]=6)
status=0
while IFS= read -r line; do
    file="${line%%:*}"
    from="$(basename "$(dirname "$file")")"
    to="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")"
    [[ "$to" == "$from" || -z "${rank[$to]+x}" ]] && continue
    if [[ -z "${rank[$from]+x}" ]] || (( rank[$to] >= rank[$from] )) \
        || [[ "$from" == web && "$to" =~ ^(schedule|polling|detect)$ ]]; then
        echo "layering: $line" >&2
        status=1
    fi
done < <(grep -rnE '^#include "[a-z]+/' "$src" --include='*.h' --include='*.cpp' | sed "s|^$src/||")
exit $status
