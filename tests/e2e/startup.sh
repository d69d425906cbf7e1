#!/usr/bin/env bash
# Start-up and shutdown of the real program: the command line answers, the first run writes a
# configuration, the terminal greets the user, and a SIGTERM from outside saves and ends in order.
set -euo pipefail
QX=$(readlink -f "$1")
source "$(dirname "$0")/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

"$QX" --version | grep -qx "Quixmere Communications 3.0" || fail "--version"
"$QX" --help | grep -q "^Usage: qx" || fail "--help"

start_qx "$work"
# The first run in an empty folder asks for the key set of the macro file.
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "TERMINAL MODE"
wait_for "Initializing communications port"
wait_for "for menu command screen"
wait_for "Quixmere Communications 3.0"
screen | grep -qF "PORT NOT READY" || fail "status line without a port"
[ -f "$work/QX.CFG" ] || fail "the first run writes QX.CFG"
[ -f "$work/QX.MAC" ] || fail "the first run writes QX.MAC"
[ -f "$work/QX.MHF" ] || fail "the first run writes QX.MHF"
wait_for "Press Ctrl-Home for menu command screen"

kill -TERM "$(qx_pid)"
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code after SIGTERM"
wait_for "Thank you for using Quixmere Communications"
size=$(stat -c %s "$work/QX.CFG")
[ "$size" = 9359 ] || fail "QX.CFG is $size bytes"
echo "startup: ok"
