#!/usr/bin/env bash
# Port 9 without an address is the built-in network modem: typed AT commands reach a local
# telnet server and the escape brings the modem back; then the dialing directory dials its
# entry through that modem, and the call is counted in QXFON when the run ends.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
server_pid=""
trap 'cleanup_tmux; { [ -z "$server_pid" ] || kill $server_pid 2>/dev/null || true; }; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

# A local telnet host: every caller gets a greeting and an answer to each line.
python3 "$here/lib/telnet_host.py" "$work/port" &
server_pid=$!
for i in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

mkcfg "$work/QX.CFG" port=9 pipeName= speed=38400
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "for menu command screen"

# The modem answers in command mode.
keys "AT" Enter
wait_for "OK"
keys "ATDT127.0.0.1:$port" Enter
wait_for "CONNECT 38400"
wait_for "Welcome to the test host"
keys "hello" Enter
wait_for "got: hello"

# The escape with its guard time on both sides, then a hang-up: the modem answers again.
sleep 1.2
keys "+++"
sleep 1.5
keys "ATH0" Enter
wait_for "ATH0"
sleep 0.5
screen | grep -A1 "^ATH0" | grep -q "^OK" || fail "OK after ATH0"
wait_for "Offline"
keys "ATDT127.0.0.1:1" Enter
wait_for "BUSY"

# The dialing directory: the first entry (the default one) becomes the local host, is dialed
# with Enter through the built-in modem, and the call is counted when the run ends.
keys M-d
wait_for "Phone book:" 5 || fail "Alt-D opens the dialing directory"
screen | grep -qF "[Quixmere]" || fail "format name shown"
keys e
wait_for "Edit Entry"
keys Down Enter "127.0.0.1:$port" Enter
sleep 0.3
keys Escape
wait_for "Local telnet server        127.0.0.1:"
sleep 0.3
keys Enter
wait_for "CONNECT" 15
wait_for "Welcome to the test host" 15
keys Space
sleep 0.5
keys "bye" Enter
keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"
python3 - "$work/QXFON" <<'EOF' || fail "call count and date saved in QXFON"
import sys, time
data = open(sys.argv[1], "rb").read()
assert len(data) == 43920, len(data)
entry = data[320:320 + 218]
calls = int.from_bytes(entry[152:154], "little")
last = entry[142:150].decode()
assert calls == 1, calls
assert last == time.strftime("%m/%d/%y"), last
EOF

# A directory in another program's layout (PC+ TD, found by its size) is shown with its
# format name; with nothing changed, only its dialing codes are written back.
python3 - "$work/QXFON" <<'EOF'
import sys
image = bytearray(b" " * 250 + bytes(15050 - 250))
record = 250
image[record:record + 25] = b"Foreign BBS".ljust(25)
image[record + 25:record + 46] = b"555-0100".ljust(21)
image[record + 46:record + 52] = bytes([0x60, 0x09, 0, 8, 1, 0])  # 2400 bps, N81
open(sys.argv[1], "wb").write(image)
EOF
cp "$work/QXFON" "$work/QXFON.orig"
rm -f "$work/.exit"
cleanup_tmux
start_qx "$work"
wait_for "for menu command screen"
keys M-d
wait_for "Phone book:" 5 || fail "Alt-D opens the foreign directory"
screen | grep -qF "[PC+ TD" || fail "PC+ TD format name shown"
screen | grep -qF "Foreign BBS" || fail "foreign entry listed"
keys Escape
sleep 0.3
keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"
python3 - "$work/QXFON.orig" "$work/QXFON" <<'EOF' || fail "foreign directory's records left as they were"
import sys
before, after = (open(name, "rb").read() for name in sys.argv[1:])
assert len(after) == 15050 and after[250:] == before[250:]
EOF
echo "dialer: ok"
