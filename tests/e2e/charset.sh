#!/usr/bin/env bash
# The remote side's character set: a local program's UTF-8 (accents, box drawing) is shown as
# the characters, and a typed accented letter reaches it as UTF-8; with --charset cp437 the
# same bytes are code page 437 cells.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxcs.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

cp "$here/../../data/KEYLIST" "$work/KEYLIST"
cat > "$work/remote.sh" <<'SH'
printf 'caf\303\251 \342\224\200\342\224\200 \316\251 \342\202\254|\n'
stty -echo
IFS= read -r line
printf '%s' "$line" | od -An -tx1 | tr -d ' \n' | sed 's/^/typed:/'
printf '\n'
exec sleep 60
SH
mkcfg "$work/QX.CFG" port=9 "pipeName=exec:sh $work/remote.sh" emulation=1
start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "café ── Ω ?|" 10 || fail "UTF-8 from the program not shown as its characters"
keys "é" Enter
wait_for "typed:c3a9" 5 || fail "the typed é did not reach the program as UTF-8"
keys M-x
wait_for "Are you sure you want to exit?"
keys y
wait_exit "$work" >/dev/null

cleanup_tmux
rm -f "$work/.exit"
start_qx "$work" --charset cp437
wait_for "PIPE" 10
wait_for "caf├⌐ ΓöÇΓöÇ" 10 || fail "--charset cp437 did not show the bytes as code page 437"
echo "charset: ok"
