#!/usr/bin/env bash
# The folder include check on small trees of its own: a clean tree passes, a folder that includes
# a higher one fails, and two folders that include each other fail, each naming the files.
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/low" "$tree/high"
check() { cmake -DQX_SOURCE_DIR="$tree" "-DQX_FOLDERS=low;high" -P "$script" 2>&1; }

echo '#include "low/a.h"' >"$tree/high/b.cpp"
echo '#include <string>' >"$tree/low/a.h"
check >/dev/null || { echo "a clean tree failed the check"; exit 1; }

echo '#include "high/b.h"' >"$tree/low/a.cpp"
out=$(check) && { echo "an upward include passed the check"; exit 1; }
grep -q 'low/ includes high/, a higher layer (low/a.cpp)' <<<"$out" || { echo "$out"; exit 1; }
grep -q 'high/ and low/ include each other\|low/ and high/ include each other' <<<"$out" ||
  { echo "$out"; exit 1; }
echo "folder check: clean tree passes, upward and mutual includes fail"
