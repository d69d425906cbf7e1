#!/usr/bin/env bash
# REXX scripts as a user runs them: Alt-I runs a script that logs into a remote program, SAYs
# a line with GetQX("EMULATION"), writes a usage-log line and a screen dump; Ctrl-C stops a
# script busy in a loop and the terminal goes on; a syntax error shows the interpreter's message
# and the terminal goes on; a log-in recorded with LEARN SCRIPT (Alt-L) runs at start-up with /S
# against a fresh run of the remote.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

# The remote side: a log-in, then a prompt that answers every line.
cat > "$work/host.sh" <<'HOST'
#!/bin/sh
printf 'Test host ready\nlogin: '
IFS= read -r name
stty -echo
printf 'Password: '
IFS= read -r pw
stty echo
printf '\nWelcome, %s\n' "$name"
while :; do
  printf 'menu> '
  IFS= read -r line || exit 0
  printf 'got: %s\n' "$line"
done
HOST
chmod +x "$work/host.sh"

cat > "$work/login.cmd" <<'REXX'
/* Logs into the test host */
call SetQX 'LOG', 'ON', 'usage.log'
/* The prompt is on the screen already */
call SendQX 'guest^M'
call FindQX 'assword:'
call SendQX 'secret^M'
call FindQX 'menu>'
say 'Emulation is' GetQX('EMULATION')
call LogQX 'script logged in'
call DumpScreenQX 'screen.dmp'
REXX
printf '/* */\ndo forever\n  nop\nend\n' > "$work/loop.cmd"
printf '/* */\nsay "never"\nx = (1 +\n' > "$work/bad.cmd"

mkcfg "$work/QX.CFG" port=9 "pipeName=exec:$work/host.sh" emulation=1
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "login:"

# Alt-I: the script logs in, says the emulation, logs and dumps the screen.
keys M-i
wait_for "Script to run"
keys "login.cmd" Enter
wait_for "Script parameter"
keys Enter
wait_for "Emulation is 1" 15 || fail "the script's SAY line"
screen | grep -qF "Welcome, guest" || fail "logged in"
for i in $(seq 1 40); do [ -s "$work/screen.dmp" ] && break; sleep 0.05; done
grep -qF "Welcome, guest" "$work/screen.dmp" || fail "screen dump written"
grep -qF "script logged in" "$work/usage.log" || fail "usage log line"

# Ctrl-C halts a script looping in REXX; the terminal works afterwards.
keys M-i
wait_for "Script to run"
keys End BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace "loop.cmd" Enter
wait_for "Script parameter"
keys Enter
wait_for "REXX script is currently running"
sleep 0.5
keys C-c
wait_gone "REXX script is currently running" 2 || fail "Ctrl-C stops the loop"
keys "after halt" Enter
wait_for "got: after halt" || fail "terminal usable after the halt"

# A script with a syntax error shows the interpreter's message and the terminal goes on.
keys M-i
wait_for "Script to run"
keys End BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace "bad.cmd" Enter
wait_for "Script parameter"
keys Enter
wait_for "Error" || fail "the interpreter's message"
screen | grep -qF "never" && fail "a script with a syntax error does not start"
keys "after error" Enter
wait_for "got: after error" || fail "terminal usable after the error"

# Alt-L records a log-in into learned.cmd with a fresh run of the remote.
keys M-x
wait_for "Are you sure you want to exit?"
keys y
[ "$(wait_exit "$work")" = 0 ] || fail "exit"
cleanup_tmux
rm -f "$work/.exit"
start_qx "$work"
wait_for "login:"
keys M-l
wait_for "Script to learn"
keys "learned.cmd" Enter
wait_for "Script Learn" || fail "learn label on the status line"
keys "guest" Enter
wait_for "Password:"
keys "secret" Enter
wait_for "menu>"
keys M-l
wait_gone "Script Learn"
keys M-x
wait_for "Are you sure you want to exit?"
keys y
[ "$(wait_exit "$work")" = 0 ] || fail "exit after learning"
grep -qF 'SendQX("guest^M");' "$work/learned.cmd" || fail "learned file"
tail -n 1 "$work/learned.cmd" | grep -qx "    Exit" || fail "learned file ends with Exit"
cleanup_tmux
rm -f "$work/.exit"

# /S runs the learned script at start-up against a fresh run of the remote.
start_qx "$work" /Slearned.cmd
wait_for "Welcome, guest" 20 || fail "/S replays the learned log-in"
wait_for "menu>"
echo PASS
