#!/usr/bin/env bash
# Builds the program and its tests and runs every test: always the current sources, whatever
# scripts/run.sh built before (it uses a build folder of its own). Pass a build folder to use
# another one, then any cmake options.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${1:-build}
shift || true
# The tests are asked for explicitly: a folder configured without them gets them back.
cmake -S . -B "$build" -G Ninja -DQX_TESTS=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
