#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for
# a number of executions (not a time), starting from its seed corpus in
# fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/<target>/, so the seeds in
# the tree stay as they are; a crash leaves its input in build-fuzz/artifacts/ and
# fails the run.
#
#   fuzz/run.sh [RUNS] [TARGET...]       (default 100000 runs, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100000}
shift || true
./scripts/install-deps.sh
build=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++)
# -O1 with line tables only: quicker to build, and a crash still names its lines.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER="$cxx" -DVELTRANO_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
export QT_LOGGING_RULES="veltrano.*=false"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
mkdir -p "$build/artifacts"
failed=0
summary=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  log=$build/fuzz_$t.log
  if "$build/fuzz/fuzz_$t" -runs="$runs" -artifact_prefix="$build/artifacts/$t-" \
    -print_final_stats=1 "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed=$((failed + 1))
    tail -n 40 "$log" >&2
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("$(printf '%-18s %-6s %10s executions  %s' "$t" "$status" "${execs:-?}" "$cov")")
done
printf '%s\n' "${summary[@]}"
passed=$((${#targets[@]} - failed))
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
