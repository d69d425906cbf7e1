#!/usr/bin/env bash
# The installed program: cmake --install into a folder that is then moved elsewhere, started
# from an empty folder, finds its data files (QX.MDM for the first-run modem list, KEYLIST for
# the keys) beside itself in ../share/qx, never in the source tree or the build folder.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
top=$(mktemp -d /tmp/qxinst.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$top" 2>/dev/null || true' EXIT

cmake --install "$(dirname "$QX")" --prefix "$top/prefix" >/dev/null
[ -x "$top/prefix/bin/qx" ] || fail "qx is not installed"
[ -f "$top/prefix/share/qx/KEYLIST" ] && [ -f "$top/prefix/share/qx/QX.MDM" ] ||
  fail "the data files are not installed"
# Moved after installing: only the folder beside the program can hold its data now.
mv "$top/prefix" "$top/moved"
QX="$top/moved/bin/qx"
mkdir "$top/work"
export SHELL=/bin/sh PS1='qxsh> '

start_qx "$top/work" --connect exec:/bin/sh
wait_for "Choose the device your modem is on:"
keys End Enter
wait_for "Network modem (built in)" 10 || fail "the modem list (QX.MDM) was not found"
keys End Enter
wait_for "IMPORTANT INFORMATION FOR YOUR MODEM:"
keys Space
wait_for "The selected modem has the default speed highlighted below:"
keys Enter
wait_for "Choose a color scheme:"
keys Enter
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "The default configuration has been created"
keys Enter
wait_for "Press Ctrl-Home for menu command screen" 10 || fail "the key names (KEYLIST) were not found"
wait_for "qxsh>" 10
keys "echo installed-\$((40+2))" Enter
wait_for "installed-42"
[ ! -e "$top/work/KEYLIST" ] || fail "KEYLIST was copied into the working folder"
keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$top/work")
[ "$code" = 0 ] || fail "exit code $code"
echo "install: ok"
