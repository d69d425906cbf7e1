#!/usr/bin/env bash
# Builds the program and starts it in a working folder (./run by default, or $QX_HOME), passing
# on any arguments (bash scripts/run.sh --connect exec:bash). The program is built in a folder
# of its own (build-run), so that scripts/test.sh and its build folder are never affected.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh"
build="$top/build-run"
cmake -S "$top" -B "$build" -G Ninja -DQX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qx
home=${QX_HOME:-$top/run}
mkdir -p "$home"
cd "$home"
exec "$build/qx" "$@"
