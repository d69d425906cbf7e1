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
# The first run in an empty folder: COM1, no listed modem, its speed, the first colours, the
# key set of the macro file, then "Load Quixmere".
wait_for "Choose the device your modem is on:"
keys Left Enter
wait_for "Choose a modem from the list below"
keys Enter
wait_for "The selected modem has the default speed highlighted below:"
keys Enter
wait_for "Choose a color scheme:"
keys Enter
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "The default configuration has been created"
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

# A configuration with settings other than the defaults, in 50-line mode: the opening screen,
# the banner line, terminal mode on 49 rows; SIGTERM leaves QX.CFG exactly as it was.
cleanup_tmux
work2=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" "$work2" 2>/dev/null || true' EXIT
mkcfg "$work2/QX.CFG" port=9 "pipeName=exec:cat" emulation=3 \
  speed=57600 echo=1 terminalRows=50 extendedRows=50 screenRows=50
cp "$work2/QX.CFG" "$work2/handmade.cfg"
cp "$(dirname "$0")/../../data/KEYLIST" "$work2/KEYLIST"
E2E_ROWS=50
# The first run fills in the protocol table it finds at start-up and saves it with the rest.
start_qx "$work2"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "for menu command screen"
kill -TERM "$(qx_pid)"
[ "$(wait_exit "$work2")" = 0 ] || fail "first run's exit code"
cleanup_tmux
rm -f "$work2/.exit"
# Blocks 1 to 6 come back exactly as they were written.
cmp -n 2779 "$work2/QX.CFG" "$work2/handmade.cfg" || fail "settings changed by a run"
cp "$work2/QX.CFG" "$work2/original.cfg"
start_qx "$work2"
wait_for "C O M M U N I C A T I O N S"
screen | sed -n 50p | grep -qF "Quixmere Communications" || fail "banner on the last row"
wait_for "TERMINAL MODE"
wait_for "for menu command screen"
# The status line is on row 50: the terminal screen has the 49 rows above it.
for i in $(seq 1 40); do
  screen | sed -n 50p | grep -qF "PIPE" && break
  sleep 0.05
done
screen | sed -n 50p | grep -qF "PIPE" || fail "status line on row 50"
screen | sed -n 49p | grep -qF "PIPE" && fail "status line on row 49"
kill -TERM "$(qx_pid)"
code=$(wait_exit "$work2")
[ "$code" = 0 ] || fail "exit code $code after SIGTERM"
wait_for "Thank you for using Quixmere Communications"
screen | grep -qF "TERMINAL MODE" && fail "the pane still shows the terminal"
cmp "$work2/QX.CFG" "$work2/original.cfg" || fail "QX.CFG changed"
echo "startup 50 lines: ok"
