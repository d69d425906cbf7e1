#!/usr/bin/env bash
# Downloads from a remote that offers what it should not: a name holding an escape sequence and
# a newline lands with '_' in their places (and the usage log holds no control character), and a
# download past the file size the run may write ends as a failure in the window and the log,
# with the run going on.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxhd.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT
command -v sz >/dev/null || { echo "lrzsz not installed: skipped"; exit 0; }

mkdir -p "$work/remote" "$work/down"
printf 'red\n' > "$work/remote/$(printf 'a\033[31mb\nc')"
head -c 2097153 /dev/urandom > "$work/remote/big.bin"

mkcfg "$work/QX.CFG" port=9 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
# Download folder and the usage log on (offsets in the files block).
python3 - "$work/QX.CFG" "$work/down" <<'EOF'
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

# The run may write files of 1 MiB at most (bash counts ulimit -f in KiB).
QX_PRELUDE="ulimit -f 1024;" start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "rem>" 15

keys "sz a*" Enter
wait_for "File Transfer Information" 15
for i in $(seq 1 200); do
  screen | grep -qF "File Transfer Information" || break
  sleep 0.05
done
[ -f "$work/down/a_[31mb_c" ] || { ls -b "$work/down" >&2; fail "name with '_' for ESC and newline"; }
cmp -s "$work/down/a_[31mb_c" "$work/remote/$(printf 'a\033[31mb\nc')" || fail "renamed file differs"

keys "sz big.bin" Enter
wait_for "File Transfer Information" 15
# The window shows the failure while it lasts (it closes by itself when the sender is gone).
seen=""
for i in $(seq 1 600); do
  s=$(screen)
  grep -qF "Disk write error" <<<"$s" && seen=1
  grep -qF "File Transfer Information" <<<"$s" || break
  sleep 0.05
done
[ -n "$seen" ] || fail "the window shows the write failure"
[ "$(stat -c %s "$work/down/big.bin")" -le 1048576 ] || fail "nothing past the limit"
sleep 1
keys C-c Enter
keys "echo still-here" Enter
wait_for "still-here" 15
keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"

log="$work/QXUSE.LOG"
[ -f "$log" ] || fail "usage log written"
LC_ALL=C grep -q $'[\x01-\x08\x0b-\x0c\x0e-\x1f\x7f]' "$log" && fail "control character in the usage log"
grep -qi "fail\|error\|abort" "$log" || { cat "$log" >&2; fail "the failed download is in the usage log"; }
echo "hostile_download: ok"
