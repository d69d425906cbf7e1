#!/usr/bin/env bash
# Damaged settings files and a second run: a QX.CFG with a setting out of range and bytes past
# its end, a QX.MAC of the wrong size. The run says what it found, Alt-X still ends it, and the
# user's files stay as they were. A second run beside it goes without the transfer status
# socket and says so; the first removes the socket when it ends.
set -euo pipefail
QX=$(readlink -f "$1")
source "$(dirname "$0")/lib/tmux.bash"
work=$(mktemp -d)
second=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" "$second" 2>/dev/null || true' EXIT

for dir in "$work" "$second"; do
  mkcfg "$dir/QX.CFG" port=9 "pipeName=exec:cat"
  cp "$(dirname "$0")/../../data/KEYLIST" "$dir/KEYLIST"
  # 350 bytes: not a whole number of 103-byte key records.
  for i in $(seq 1 50); do printf 'garbage'; done > "$dir/QX.MAC"
done
# termFg (block 2, offset 0) of 99, and seven bytes after the record.
printf '\x63\x00' | dd of="$work/QX.CFG" bs=1 seek=11 conv=notrunc status=none
printf 'LATER!\n' >> "$work/QX.CFG"
cp "$work/QX.CFG" "$work/original.cfg"
cp "$work/QX.MAC" "$work/original.mac"

start_qx "$work"
wait_for "QX.CFG: 1 setting was out of range and reset to the default"
wait_for "QX.CFG is 7 bytes longer than a configuration: they are kept as they are"
wait_for "not a whole number of key records"
wait_for "for menu command screen"
[ -S "$XDG_RUNTIME_DIR/qxxfer" ] || fail "no transfer status socket"

# The second run finds the socket served and leaves it alone.
tmux_ new-session -d -x 80 -y 25 -s qx2 \
  "cd $(printf '%q' "$second") && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 $(printf '%q' "$QX"); sleep 60"
found=no
for i in $(seq 1 200); do
  if tmux_ capture-pane -p -t qx2 | grep -qF "Another run serves the transfer status socket"; then
    found=yes
    break
  fi
  sleep 0.05
done
[ "$found" = yes ] || { tmux_ capture-pane -p -t qx2 >&2; fail "second run did not say it goes without the socket"; }
tmux_ send-keys -t qx2 M-x
sleep 0.5
tmux_ send-keys -t qx2 y
sleep 0.5
[ -S "$XDG_RUNTIME_DIR/qxxfer" ] || fail "the second run took the socket away"

# The built-in keys: Alt-X asks to exit.
keys M-x
wait_for "Are you sure you want to exit?" 2
keys y
[ "$(wait_exit "$work")" = 0 ] || fail "exit code"
cmp -s "$work/QX.MAC" "$work/original.mac" || fail "QX.MAC was changed"
[ "$(tail -c 7 "$work/QX.CFG")" = "LATER!" ] || fail "the bytes after the record were not kept"
[ "$(stat -c %s "$work/QX.CFG")" = "$(stat -c %s "$work/original.cfg")" ] || fail "QX.CFG size"
[ -e "$XDG_RUNTIME_DIR/qxxfer" ] && fail "the socket is left after the run"
echo "damaged: ok"
