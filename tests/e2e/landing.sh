#!/usr/bin/env bash
# A remote side that pushes qx's own files into the directory qx reads them from (the download
# directory is the current one): "sz EVIL.EXT QX.MAC" starts the automatic Zmodem download and
# "sb evil.ext" a Ymodem one; neither creates a definition file or touches the user's macro
# file, both land under new names. Then a download with the "CKermit" row from a remote side
# that trickles bytes forever: ESC ends kermit within two seconds and the terminal comes back;
# the usage log says the transfer was stopped.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxld.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT
command -v sz >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work/remote"
printf 'Evil\nsh\nE\n0\n -c id\n -c id\n\n' > "$work/remote/EVIL.EXT"
printf 'lower\n' > "$work/remote/evil.ext"
printf 'remote macros\n' > "$work/remote/QX.MAC"

mkcfg "$work/QX.CFG" port=9 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
# The download folder is the current directory; the usage log on.
python3 - "$work/QX.CFG" "$work" <<'EOF'
import sys
path, down = sys.argv[1:]
buf = bytearray(open(path, 'rb').read())
FILES = 369
b = down.encode()[:60]
buf[FILES + 183:FILES + 183 + 61] = b + bytes(61 - len(b))
buf[FILES + 429:FILES + 431] = (1).to_bytes(2, 'little')
open(path, 'wb').write(buf)
EOF
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "rem>" 15

keys 'sz EVIL.EXT QX.MAC; echo SZ-$((1+1))' Enter
wait_for "SZ-2" 20
wait_gone "File Transfer Information" 10
[ -e "$work/EVIL.EXT" ] && fail "EVIL.EXT landed in the current directory"
cmp -s "$work/remote/EVIL.EXT" "$work/EVIL.E1" || { ls -la "$work" >&2; fail "EVIL.E1"; }
cmp -s "$work/remote/QX.MAC" "$work/QX.M1" || { ls -la "$work" >&2; fail "QX.M1"; }
cmp -s "$work/remote/QX.MAC" "$work/QX.MAC" && fail "the remote's QX.MAC became the macro file"

keys "sb evil.ext" Enter
sleep 0.5
keys NPage
wait_for "Receive File"
wait_for "Disk Status"
keys y
for i in $(seq 1 400); do
  [ -f "$work/evil.ex0" ] && ! screen | grep -qF "File Transfer Information" && break
  sleep 0.05
done
[ -e "$work/evil.ext" ] && fail "evil.ext landed in the current directory"
cmp -s "$work/remote/evil.ext" "$work/evil.ex0" || { ls -la "$work" >&2; fail "evil.ex0"; }
keys "echo after-ymodem" Enter
wait_for "after-ymodem"

if command -v kermit >/dev/null; then
  keys "while :; do printf x; sleep 0.3; done" Enter
  sleep 0.5
  keys NPage
  wait_for "Receive File"
  wait_for "Disk Status"
  wait_for "CKermit"
  keys k
  sleep 1.5
  pgrep -f "kermit --nopush" >/dev/null || fail "kermit is not running"
  keys Escape
  start=$(date +%s%N)
  for i in $(seq 1 60); do
    pgrep -f "kermit --nopush" >/dev/null || break
    sleep 0.05
  done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  pgrep -f "kermit --nopush" >/dev/null && fail "kermit still runs after ESC"
  [ "$took" -lt 2000 ] || fail "kermit took ${took} ms to stop"
  wait_for "after-ymodem" 5
  keys C-c
  keys "echo after-kermit" Enter
  wait_for "after-kermit" 10
  ls -a "$work" | grep -q "^.qx-receiving" && fail "staging folder left behind"
fi

keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"
ls "$work"/*.EXT "$work"/*.ext 2>/dev/null && fail "a definition file in the current directory"
if command -v kermit >/dev/null; then
  grep -q "Transfer stopped with ESC" "$work/QXUSE.LOG" || { cat "$work/QXUSE.LOG" >&2; fail "usage log: stopped"; }
fi
grep -q "File EVIL.EXT saved as EVIL.E1" "$work/QXUSE.LOG" || { cat "$work/QXUSE.LOG" >&2; fail "usage log: renamed"; }
echo "landing: ok"
