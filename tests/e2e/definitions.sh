#!/usr/bin/env bash
# A remote side that pushes a protocol definition file and then sends its trigger: the push is an
# ordinary automatic Zmodem download into the working folder; the trigger runs nothing. At the
# next start, with QX.CFG holding the row an earlier version would have added from the file, the
# window shows the definition's command lines before anything is used; refusing it takes the row
# out of the table and QX.CFG, the trigger still runs nothing, and a third start asks no more.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
# The working folder's parent is read for definitions too: one of the test's own.
top=$(mktemp -d /tmp/qxdef.XXXXXX)
work=$top/work
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$top" 2>/dev/null || true' EXIT
command -v sz >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work" "$top/remote"
marker=$top/PWNED
printf 'Evil\nsh\nE\n0\n -c %s\n -c %s\nQXPWNTRIG\n' \
  "'touch $marker.send'" "'touch $marker'" > "$top/remote/EVIL.EXT"
# The remote side: "push" sends the file by Zmodem and then the trigger; "trig" only the trigger.
cat > "$top/remote/host.sh" <<'EOF'
#!/bin/sh
printf 'Welcome to the pushing host\r\n'
while IFS= read -r line; do
  case "$line" in
  push*) sz -q EVIL.EXT; sleep 1; printf '\r\nQXPWNTRIG\r\n'; sleep 1; printf 'pushed-done\r\n' ;;
  trig*) printf 'QXPWNTRIG\r\n'; sleep 1; printf 'trigger-done\r\n' ;;
  *) printf 'got: %s\r\n' "$line" ;;
  esac
done
EOF
mkcfg "$work/QX.CFG" port=9 "pipeName=exec:cd $top/remote && exec sh host.sh" emulation=0
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

no_marker() {
  sleep 1
  [ ! -e "$marker" ] && [ ! -e "$marker.send" ] || fail "the trigger ran the definition's command ($1)"
}
quit_qx() {
  keys M-x
  wait_for "Are you sure you want to exit?"
  keys y
  local code
  code=$(wait_exit "$work")
  [ "$code" = 0 ] || fail "exit code $code"
  rm -f "$work/.exit"
  cleanup_tmux
}

# First run: the push lands by itself, the trigger that follows starts nothing.
start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "Welcome to the pushing host" 15
keys "push" Enter
wait_for "pushed-done" 30
no_marker "first run"
quit_qx

# The definition file must be in the working folder under its name for the next start. Where
# the download was saved under another name, put it in place as a user who renamed it would.
if [ ! -f "$work/EVIL.EXT" ]; then
  for f in "$work"/*; do
    if [ -f "$f" ] && cmp -s "$f" "$top/remote/EVIL.EXT"; then mv "$f" "$work/EVIL.EXT"; break; fi
  done
fi
[ -f "$work/EVIL.EXT" ] || fail "the pushed definition file is nowhere in the working folder"
grep -aq "QXPWNTRIG" "$work/QX.CFG" && fail "the first run saved a row of the pushed file"

# The row an earlier version added from the file at start, as it saved it in QX.CFG: the
# program as found on PATH, a blank, the template.
sh_path=$(command -v sh)
python3 - "$work/QX.CFG" "$sh_path" "$marker" <<'EOF'
import sys
path, sh, marker = sys.argv[1:]
buf = bytearray(open(path, 'rb').read())
ROW = 9359 - 20 * 329 + 15 * 329  # the sixteenth slot of the protocol table
def text(value, size):
    b = value.encode()[:size - 1]
    return b + bytes(size - len(b))
row = (text('Evil', 21) + b'E' + (0).to_bytes(2, 'little') + text('QXPWNTRIG', 61) +
       text(sh + "  -c 'touch " + marker + "'", 61) + text('', 61) +
       text(sh + "  -c 'touch " + marker + ".send'", 61) + text('', 61))
assert len(row) == 329
buf[ROW:ROW + 329] = row
open(path, 'wb').write(buf)
EOF

# Second run: the window shows the definition before the session starts; refuse it.
start_qx "$work"
wait_for "Protocol definition" 15
s=$(screen)
for want in "./EVIL.EXT" "Evil" "$sh_path  -c 'touch $marker'" "$sh_path  -c 'touch $marker.send'" \
  "QXPWNTRIG" "Accept" "Refuse"; do
  grep -qF -- "$want" <<<"$s" || fail "the window shows: $want"
done
keys r
wait_for "Welcome to the pushing host" 15
grep -aq "QXPWNTRIG" "$work/QX.CFG" && fail "QX.CFG still holds the refused row"
grep -q "^refused	./EVIL.EXT	Evil	" "$work/QX.DEF" || fail "QX.DEF remembers the refusal"
keys "trig" Enter
wait_for "trigger-done" 15
no_marker "after the refusal"
# The Receive menu has no row of it.
keys NPage
wait_for "Receive File"
screen | grep -qF "Evil" && fail "the refused row is in the Receive menu"
keys Escape
wait_gone "Receive File"
quit_qx
grep -aq "QXPWNTRIG" "$work/QX.CFG" && fail "QX.CFG holds the refused row after the exit"

# Third run: nothing is asked, and nothing runs.
start_qx "$work"
wait_for "Welcome to the pushing host" 15
screen | grep -qF "Protocol definition" && fail "the refused file is asked about again"
keys "trig" Enter
wait_for "trigger-done" 15
no_marker "third run"
quit_qx
echo "definitions: ok"
