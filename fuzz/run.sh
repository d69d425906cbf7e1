#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus for a bounded time.
#   bash fuzz/run.sh [seconds-per-target] [build-folder] [target ...]
# With no targets named, every fuzz/*.cpp runs. FUZZ_LANES=N runs N targets at a time (each
# still for the full time); every run's output goes to <build>/fuzz-logs/<target>.log and the
# last lines of each (executions, coverage) are printed at the end.
# New inputs found go to a scratch corpus; the seeds in fuzz/corpus/ are left as they are. A
# crash fails the script and leaves the crashing input in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
build=${2:-build-fuzz}
shift $(($# < 2 ? $# : 2))
lanes=${FUZZ_LANES:-1}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON -DQX_SANITIZE=ON \
  -DQX_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
fi
ninja -C "$build" -j2 $targets
mkdir -p "$build/fuzz-logs"

run_one() {
  local t=$1 name=${1#fuzz_}
  local scratch="$build/fuzz-corpus/$name" seeds=()
  mkdir -p "$scratch"
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "== $t (${seconds}s)"
  (cd "$build" && "./fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
    -print_final_stats=1 "$scratch" "${seeds[@]}") >"$build/fuzz-logs/$t.log" 2>&1
}

failed=0
running=0
for t in $targets; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$lanes" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

for t in $targets; do
  log="$build/fuzz-logs/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  if grep -q 'ERROR: \|==ERROR\|deadly signal\|Test unit written' "$log"; then
    echo "$t: FINDING (see $log)"
    failed=1
  else
    echo "$t: ${runs:-?} executions, ${cov:-cov: ?}"
  fi
done
exit $failed
