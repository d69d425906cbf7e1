#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one of them.
#   bash bench/run.sh [build-folder] [name-filter]
# Each benchmark prints its own results; the script stops at the first one that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
filter=${2:-}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no benchmarks"
  exit 0
fi
ninja -C "$build" -j2 $targets
for t in $targets; do
  if [ -n "$filter" ] && [[ "$t" != *"$filter"* ]]; then continue; fi
  echo "== $t"
  "$build/bench/$t"
done
