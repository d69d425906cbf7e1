#!/usr/bin/env bash
# A terminal session with a remote program, driven as a user would: text both ways, command
# keys of the Quixmere keyset, the Command Menu, hang-up, the status line and the line modes.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
E2E_ROWS=50
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

# A fresh folder with only QX.CFG (the remote is a local program) and KEYLIST.
mkcfg "$work/QX.CFG" port=9 "pipeName=exec:$here/lib/echo_host.sh" emulation=0
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "Press Ctrl-Home for menu command screen"
[ -f "$work/QX.MAC" ] && [ -f "$work/QX.MHF" ] || fail "macro and help files created"
wait_for "Welcome to the test host"
wait_for "prompt>"
screen | grep -qF "PIPE" || fail "status line names the pipe"

# Typed text reaches the remote, which answers.
keys "hello world" Enter
wait_for "got: hello world"

# Alt-3: echo on, shown in a Status window, then off again.
keys M-3
wait_for "ECHO is now on [Half DupleX]"
wait_gone "ECHO is now on"
for i in $(seq 1 40); do
  screen | sed -n 25p | grep -qF " E " && break
  sleep 0.05
done
screen | sed -n 25p | grep -qF " E " || fail "echo flag on the status line"
keys M-3
wait_for "ECHO is now off [Full DupleX]"
wait_gone "ECHO is now off"

# The Command Menu: Down to "Clear screen", Enter clears the terminal.
keys C-Home
wait_for "Command Menu"
keys Down Enter
wait_gone "Command Menu"
wait_gone "Welcome to the test host"
wait_gone "got: hello world"

# Alt-9: 50 lines and back; the status line moves to the last row.
keys M-9
for i in $(seq 1 40); do
  screen | sed -n '50p' | grep -qF "QX" && break
  sleep 0.05
done
screen | sed -n '50p' | grep -qF "QX" || fail "status line on row 50"
keys M-9
for i in $(seq 1 40); do
  screen | sed -n '25p' | grep -qF "QX" && break
  sleep 0.05
done
screen | sed -n '25p' | grep -qF "QX" || fail "status line back on row 25"

# Alt-7: the status line off and on.
keys M-7
wait_gone "PIPE"
keys M-7
wait_for "PIPE"

# Alt-H hangs up the program; the status line shows it offline.
keys M-h
wait_for "Disconnecting pipe..."
wait_for " Offline  "

# Alt-X asks, Y ends the run with the settings and macros saved.
rm -f "$work/QX.MAC"
keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"
[ -f "$work/QX.MAC" ] || fail "macros saved at exit"
[ "$(stat -c %s "$work/QX.CFG")" = 9359 ] || fail "QX.CFG saved"
echo "session: ok"
