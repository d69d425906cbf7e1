#!/usr/bin/env bash
# Data files that are not what they say, under a real terminal: a QX.XLT and a QX.MDM of random
# bytes and a dialing directory of no known format. Start-up names each with what it does
# instead; Esc at the directory's name prompt goes on to the terminal (it used to end the run
# with status 255); received text and typed keys pass untranslated; the files stay as they were.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
mkcfg "$work/QX.CFG" port=9 "pipeName=exec:cat"
head -c 1024 /dev/urandom > "$work/QX.XLT"
head -c 1800 /dev/urandom > "$work/QX.MDM"
# 1000 bytes: no directory format has that size.
head -c 1000 /dev/urandom > "$work/QXFON"
for f in QX.XLT QX.MDM QXFON; do cp "$work/$f" "$work/$f.orig"; done

start_qx "$work"
wait_for "Unknown dialing directory format"
wait_for "Dialing Directory Name"
keys Escape
# The macro file is made next (there is none yet).
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "TERMINAL MODE"
# (Long notices wrap at the 80th column.)
wait_for "QX.XLT holds"
wait_for "tables are used for this run"
wait_for "QX.MDM has a damaged record (number 1): it is left as it is and the built-in m"
wait_for "QXFON is not loaded"
wait_for "for menu command screen"
[ -f "$work/.exit" ] && fail "the run ended at the directory prompt (status $(cat "$work/.exit"))"

# Typed text goes out and comes back (exec:cat) through identity tables.
keys "Hello identity"
wait_for "Hello identity" 5

# The dialer asks for a directory again, and Esc there goes back to the terminal.
keys M-d
wait_for "Unknown dialing directory format"
keys Escape
wait_gone "Dialing Directory Name"
keys " still here"
wait_for "Hello identity still here" 5

keys M-x
wait_for "Are you sure you want to exit?" 5
keys y
[ "$(wait_exit "$work")" = 0 ] || fail "exit code"
for f in QX.XLT QX.MDM QXFON; do
  cmp -s "$work/$f" "$work/$f.orig" || fail "$f was changed"
done
echo ok
