#!/usr/bin/env bash
# A modem on a serial line (a pseudo-terminal pair standing in for the cable): the online
# question is asked, and answering Y sends the initialisation string down the line.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
socat_pid=""
trap 'cleanup_tmux; { [ -z "$socat_pid" ] || kill $socat_pid 2>/dev/null || true; }; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

socat pty,raw,echo=0,link="$work/qx-end" pty,raw,echo=0,link="$work/modem-end" &
socat_pid=$!
for i in $(seq 1 100); do [ -e "$work/modem-end" ] && [ -e "$work/qx-end" ] && break; sleep 0.05; done
# What reaches the modem's end of the line.
(timeout 30 cat "$work/modem-end" > "$work/modem.out" 2>/dev/null) &

mkcfg "$work/QX.CFG" port=1 speed=19200
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
QX_COM1_E2E="$work/qx-end" start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "You are now ONLINE"
wait_for "Send initialization string?"
keys y
wait_for "Initializing the modem"
wait_for "for menu command screen"
screen | grep -qF "COM1 19200 N81" || fail "status line names the port"
for i in $(seq 1 60); do grep -q "ATZ" "$work/modem.out" 2>/dev/null && break; sleep 0.1; done
grep -q $'\r\r\rATZ\r' "$work/modem.out" || fail "init string on the line: $(od -c "$work/modem.out" | head)"
echo "modem: ok"
