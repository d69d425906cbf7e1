#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus for a bounded time.
#   bash fuzz/run.sh [seconds-per-target] [build-folder]
# New inputs found go to a scratch corpus; the seeds in fuzz/corpus/ are left as they are. A
# crash stops the script and leaves the crashing input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=${2:-build-fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON -DQX_SANITIZE=ON \
  -DQX_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
targets=$(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
ninja -C "$build" -j2 $targets
for t in $targets; do
  name=${t#fuzz_}
  scratch="$build/fuzz-corpus/$name"
  mkdir -p "$scratch"
  echo "== $t (${seconds}s)"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  (cd "$build" && "./fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
    -print_final_stats=1 "$scratch" "${seeds[@]}")
done
