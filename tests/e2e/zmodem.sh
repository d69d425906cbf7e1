#!/usr/bin/env bash
# Zmodem with a remote shell as a user meets it: "sz FILE" at the remote prompt downloads by
# itself into the download directory while the transfer window shows progress, the terminal
# comes back; then PgUp (SEND FILES), Zmodem and the batch list's "*.dat" (one name with a
# blank) upload them to the remote rz that the send starts. Files are compared byte for byte.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxzm.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT
command -v sz >/dev/null && command -v rz >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work/remote" "$work/down" "$work/up"
head -c 24000000 /dev/urandom > "$work/remote/big.bin"
head -c 70000 /dev/urandom > "$work/up/one.dat"
head -c 5000 /dev/urandom > "$work/up/two words.dat"

mkcfg "$work/QX.CFG" port=9 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
# Download and upload folders (offsets of the files block and its two fields).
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

# The remote sz starts the download by itself.
keys "sz big.bin" Enter
wait_for "File Transfer Information" 15
for i in $(seq 1 400); do
  screen | grep -qF "File Transfer Information" || break
  sleep 0.05
done
screen | grep -qF "File Transfer Information" && fail "transfer window still up"
cmp -s "$work/remote/big.bin" "$work/down/big.bin" || fail "downloaded file differs"

# The terminal is usable again.
keys "echo back-in-terminal" Enter
wait_for "back-in-terminal"
# Nothing of the closing exchange was left for the shell to run as a command.
screen | grep -qF "not found" && fail "the shell was given protocol bytes after the download"

# What the remote side sends right after the session's end is shown, and the cursor is left
# where the remote side put it (after the next prompt).
printf 'short file\n' > "$work/remote/short.txt"
keys 'sz short.txt; echo AFTER-$((6*7))' Enter
wait_for "AFTER-42" 15
cmp -s "$work/remote/short.txt" "$work/down/short.txt" || fail "short file differs"
after_row=
for i in $(seq 1 100); do
  after_row=$(screen | grep -n "^AFTER-42" | tail -1 | cut -d: -f1)
  [ -n "$after_row" ] && screen | sed -n "$((after_row + 1))p" | grep -q "^rem> " && break
  sleep 0.05
done
[ -n "$after_row" ] || fail "AFTER-42 is not at the start of a line"
cursor=$(tmux_ display -p -t qx '#{cursor_x} #{cursor_y}')
[ "$cursor" = "5 $after_row" ] || fail "cursor at $cursor, not after the prompt below AFTER-42 (row $after_row)"

# PgUp: Send Files, Zmodem, both files of the upload folder from the Send Batch screen.
keys PPage
wait_for "Send Files"
wait_for "Zmodem-32 batch"
keys z
wait_for "Send Batch"
keys "*.dat" Enter
wait_for "START UPLOAD"
keys Enter
for i in $(seq 1 400); do
  [ -f "$work/remote/two words.dat" ] && ! screen | grep -qF "File Transfer Information" && break
  sleep 0.05
done
cmp -s "$work/up/one.dat" "$work/remote/one.dat" || fail "first uploaded file differs"
cmp -s "$work/up/two words.dat" "$work/remote/two words.dat" || fail "quoted uploaded file differs"
keys "echo after-upload" Enter
wait_for "after-upload"
screen | grep -qF "not found" && fail "the shell was given protocol bytes after the upload"
echo "zmodem e2e: ok"
