#!/usr/bin/env bash
# The file navigator as a user meets it: CHANGE DIR (Alt-O) shows the directory tree with the
# current directory selected and the file list beside it; Down and Enter choose a subdirectory,
# which the Send Batch screen then starts from. CHANGE DRIVE (Alt-G) lists the mount points.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
# The tree of a drive holds its first 999 directories: the folder is made where it comes early
# in the root's tree when the root may be written to, and in /tmp otherwise.
base=/tmp
[ -w / ] && base=/
work=$(mktemp -d "${base%/}/0qxnv.XXXXXX")
trap 'cleanup_tmux; sleep 0.2; [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || true' EXIT

mkdir -p "$work/remote" "$work/Alpha/inner" "$work/beta" "$work/.hidden"
head -c 100 /dev/urandom > "$work/Alpha/Read Me.txt"
mkcfg "$work/QX.CFG" port=9 \
  "pipeName=exec:cd $work/remote && export PS1='rem> ' && exec /bin/sh -i" emulation=0
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "rem>" 15

# CHANGE DIR: the tree is built in the background, then shows the run's directory.
keys M-o
wait_for "[ENTER] Select path"
wait_gone "is being built" 20
name=$(basename "$work")
screen | grep -qF "$name" || fail "the current directory is not in the tree"
screen | grep -qE "│ Alpha +<DIR>" || fail "the file list does not show Alpha"
screen | grep -qF ".hidden" && fail "a hidden directory is shown"
keys Down
wait_for "│ Read Me.txt"
keys Enter
wait_gone "[ENTER] Select path"

# The transfers start from the chosen directory.
keys PPage
wait_for "Send Files"
keys z
wait_for "Send Batch"
wait_for ">$work/Alpha/"
keys Escape
wait_gone "Send Batch"
keys Escape

# CHANGE DRIVE: the mount points in the "Drive" menu; ESC changes nothing.
keys M-g
wait_for "Enter=Select drive"
screen | grep -qE "^.   / " || fail "the root file system is not listed"
keys Escape
wait_gone "Enter=Select drive"
keys "echo after-navigator" Enter
wait_for "after-navigator"
echo "navigator e2e: ok"
