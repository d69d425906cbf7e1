#!/usr/bin/env bash
# Ymodem and ASCII with a remote shell as a user meets them: the remote "sb" waits, PgDn (RECEIVE
# FILES), Ymodem batch downloads its two files (one with a blank in its name) into the download
# directory; then, in 50-line mode, "cat > file" at the remote prompt, PgUp (SEND FILES), Ascii
# and a file name type a text file to it. The terminal comes back after each, whole.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
E2E_ROWS=50
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxym.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT
command -v sb >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work/remote" "$work/down" "$work/up"
head -c 300000 /dev/urandom > "$work/remote/big.bin"
printf 'notes\r\n' > "$work/remote/my notes.txt"
printf 'first line\r\n\r\nthird line\r\n' > "$work/up/text.txt"

mkcfg "$work/QX.CFG" port=9 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
# The download and upload folders (offsets of the files block and its two fields).
python3 - "$work/QX.CFG" "$work/down" "$work/up" <<'EOF'
import sys
path, down, up = sys.argv[1:]
buf = bytearray(open(path, 'rb').read())
FILES = 369
for off, value in ((183, down), (122, up)):
    b = value.encode()[:60]
    buf[FILES + off:FILES + off + 61] = b + bytes(61 - len(b))
open(path, 'wb').write(buf)
EOF
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "rem>" 15
keys "echo before-transfer" Enter
wait_for "before-transfer"

# 25 lines: the remote sb waits for us; PgDn, Ymodem batch.
keys "sb 'my notes.txt' big.bin" Enter
sleep 0.5
keys NPage
wait_for "Receive File"
wait_for "Disk Status"
keys y
for i in $(seq 1 400); do
  [ -f "$work/down/big.bin" ] && ! screen | grep -qF "File Transfer Information" && break
  sleep 0.05
done
cmp -s "$work/remote/big.bin" "$work/down/big.bin" || fail "big.bin differs"
cmp -s "$work/remote/my notes.txt" "$work/down/my notes.txt" || fail "my notes.txt differs"
screen | grep -qF "before-transfer" || fail "the terminal's text is not back"
keys "echo after-ymodem" Enter
wait_for "after-ymodem"

# 50 lines: an ASCII upload to a remote cat; the screen comes back with the status line on 50.
keys M-9
for i in $(seq 1 40); do
  screen | sed -n '50p' | grep -qF "QX" && break
  sleep 0.05
done
screen | sed -n '50p' | grep -qF "QX" || fail "status line on row 50"
keys "echo in-fifty" Enter
wait_for "in-fifty"
keys "cat > got.txt" Enter
sleep 0.3
keys PPage
wait_for "Send Files"
keys a
wait_for "Filename to send"
for i in $(seq 1 70); do keys BSpace; done
keys "$work/up/text.txt" Enter
# The window comes up a moment after Enter: a key typed before it ends would stop the upload.
wait_for "Uploading ascii file" 5
wait_gone "Uploading ascii file"
keys C-d
wait_for "rem>"
# The remote terminal turns each CR into a line end; the empty line went out as a blank.
printf 'first line\n \nthird line\n' | cmp -s - "$work/remote/got.txt" ||
  fail "uploaded text differs: $(od -c "$work/remote/got.txt" | head -3)"
screen | grep -qF "in-fifty" || fail "the terminal's text is not back in 50 lines"
screen | sed -n '50p' | grep -qF "QX" || fail "status line not on row 50 after the upload"
keys "echo after-ascii" Enter
wait_for "after-ascii"
echo "ymodem e2e: ok"
