#!/usr/bin/env bash
# Builds the program and starts it in a working folder (./run by default, or $QX_HOME), passing
# on any arguments.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DQX_TESTS=OFF >/dev/null
cmake --build "$top/build" --target qx
home=${QX_HOME:-$top/run}
mkdir -p "$home"
cd "$home"
exec "$top/build/qx" "$@"
