#!/usr/bin/env bash
# The batch send list as a user meets it: PgUp (SEND FILES), Zmodem opens "Send Batch"; ESC
# leaves without sending; "*.zip" adds every matching file (without regard to case) with its
# size; F3 opens the file navigator, where a file picked with Enter is added; ENTER on the empty
# name sends the three files (one with a blank in its name) to the remote rz, byte for byte.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxbl.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT
command -v sz >/dev/null && command -v rz >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work/remote" "$work/up/older"
head -c 30000 /dev/urandom > "$work/up/a.zip"
head -c 7000 /dev/urandom > "$work/up/with blank.ZIP"
head -c 2500 /dev/urandom > "$work/up/notes.txt"
head -c 100 /dev/urandom > "$work/up/readme.txt"

mkcfg "$work/QX.CFG" port=9 speed=2400 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
# The upload folder (offset of the files block and of its field).
python3 - "$work/QX.CFG" "$work/up" <<'EOF'
import sys
path, up = sys.argv[1:]
buf = bytearray(open(path, 'rb').read())
FILES = 369
b = up.encode()[:60]
buf[FILES + 122:FILES + 122 + 61] = b + bytes(61 - len(b))
open(path, 'wb').write(buf)
EOF
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "rem>" 15

open_batch() {
  keys PPage
  wait_for "Send Files"
  wait_for "Zmodem-32 batch"
  keys z
  wait_for "Send Batch"
  wait_for "$work/up/"
}

# ESC leaves the screen and nothing is sent.
open_batch
keys "*.zip" Enter
wait_for "START UPLOAD"
keys Escape
wait_gone "Send Batch"
keys "echo after-esc" Enter
wait_for "after-esc"
[ -z "$(ls -A "$work/remote")" ] || fail "ESC sent files"

# "*.zip" adds both archives with their sizes (29K and 6K) and estimates at 2400 bps.
open_batch
keys "*.zip" Enter
wait_for "START UPLOAD"
screen | grep -qE " a       \.zip .{1,3}     29K  2:18 min" || fail "a.zip row"
screen | grep -qE " with blank\.Z .{1,3}      6K  0:32 min" || fail "with blank.ZIP row"
screen | grep -qF "notes" && fail "a file not matching the pattern was added"

# F3: the navigator opens in the upload folder; N goes to notes.txt, Enter picks it.
keys F3
wait_for "Navigator"
wait_for "notes.txt"
keys n Enter
wait_gone "Navigator"
wait_for " notes   .txt"
screen | grep -qE " Total +37K +3:01 min" || fail "total row"

# ENTER on the empty name sends the list to the remote rz.
keys Enter
for i in $(seq 1 400); do
  [ -f "$work/remote/notes.txt" ] && ! screen | grep -qF "File Transfer Information" && break
  sleep 0.05
done
for f in a.zip "with blank.ZIP" notes.txt; do
  cmp -s "$work/up/$f" "$work/remote/$f" || fail "$f differs after the upload"
done
[ -f "$work/remote/readme.txt" ] && fail "a file not in the list was sent"
keys "echo after-upload" Enter
wait_for "after-upload"
echo "batch e2e: ok"
