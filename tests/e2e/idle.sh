#!/usr/bin/env bash
# An idle, connected qx with its status line on uses next to no CPU.
set -euo pipefail
if [ "${QX_SANITIZED:-}" = 1 ]; then
  echo "idle: not measured in a sanitizer build (its checks cost CPU of their own)"
  exit 0
fi
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

mkcfg "$work/QX.CFG" port=9 "pipeName=exec:cat"
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "Press Ctrl-Home for menu command screen"
wait_for "PIPE"
sleep 3
pid=$(qx_pid)
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 30
after=$(ticks)
used=$((after - before))
# Under 1% of one core over 30 seconds.
limit=$((30 * hz / 100))
echo "idle: $used ticks of CPU in 30 s (limit $limit, $hz per second)"
[ "$used" -lt "$limit" ] || fail "idle CPU use $used ticks"
screen | grep -qF "PIPE" || fail "still running"
