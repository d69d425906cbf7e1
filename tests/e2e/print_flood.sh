#!/usr/bin/env bash
# A remote side that floods the printer, with a print command that never reads its input: the
# display goes on at once, the print command is started a bounded number of times (it used to
# be started once per print run, each holding the display until the command ended), and the
# keyboard still reaches the remote side.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
# The print commands this test started (their pids are in $work/starts) end with it.
stop_printers() {
  [ -f "$work/starts" ] || return 0
  while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$work/starts"
}
trap 'cleanup_tmux; stop_printers; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
mkcfg "$work/QX.CFG" port=9 emulation=3 "pipeName=exec:$here/lib/print_flood_host.sh"
printer="sh -c 'echo \$\$ >> $(printf '%q' "$work/starts"); exec sleep 1000'"
export QX_PRELUDE="QX_PRINTER=$(printf '%q' "$printer")"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "AFTER FLOOD" 10
wait_for "STILL ALIVE" 10
starts=$(wc -l < "$work/starts" 2>/dev/null || echo 0)
[ "$starts" -le 5 ] || fail "the print command was started $starts times"
[ "$starts" -ge 1 ] || fail "the print command was never started"
screen | grep -qF "page 1" && fail "printed text was shown"

keys "typed after"
wait_for "typed after" 5

keys M-x
wait_for "Are you sure you want to exit?" 5
keys y
[ "$(wait_exit "$work")" = 0 ] || fail "exit code"
echo ok
