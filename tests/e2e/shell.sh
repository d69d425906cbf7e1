#!/usr/bin/env bash
# A user's first look, from the command line: qx --connect exec:/bin/sh gives a shell that is
# told the rows it really has (24 with the status line, 25 without, 49 in the 50-line mode);
# the shell key, the directory key and a macro with {DOS:ls -a} hand the terminal over and bring
# the screen back whole; Ctrl-C in the shell never ends qx, and QX.CFG keeps its own port after
# the run.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
E2E_ROWS=50
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxsh.XXXXXX)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT

# The programs the user's terminal gets: a plain shell, and a pager that does not wait.
export SHELL=/bin/sh PAGER=cat PS1='qxsh> '
cp "$here/../../data/KEYLIST" "$work/KEYLIST"
mkcfg "$work/QX.CFG" port=1 emulation=1
cp "$work/QX.CFG" "$work/QX.CFG.before"
touch "$work/listing-marker.txt"

# The screen without the status line (its clocks move on).
body() { screen | grep -vF "▒ QX ▒"; }
# The screen without the status line once it has stopped changing (the prompt after a command's
# output can come a moment after the output).
settled_body() {
  local last now
  last=$(body)
  for _ in $(seq 1 60); do
    sleep 0.1
    now=$(body)
    [ "$now" = "$last" ] && break
    last=$now
  done
  printf '%s\n' "$last"
}
# The screen below the status line is $1 again within a few seconds (the screen thread redraws
# it in steps).
body_back() {
  for _ in $(seq 1 60); do
    [ "$(body)" = "$1" ] && return 0
    sleep 0.05
  done
  diff <(printf '%s\n' "$1") <(body) >&2 || true
  return 1
}

# Waits for the shell's prompt below the hand-over message.
shell_ready() {
  for _ in $(seq 1 100); do
    screen | sed -n '/Type EXIT/,$p' | grep -q '^qxsh> *$' && return 0
    sleep 0.05
  done
  return 1
}

# The size a shell command sees, as "rows cols", after typing it.
size_is() {
  keys "clear; stty size" Enter
  wait_for "$1" 5 || fail "stty size should say $1"
}

start_qx "$work" --connect "exec:/bin/sh"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "PIPE" 10 || fail "the status line names the pipe: --connect was not taken"
wait_for 'qxsh>' 10
size_is "24 80"

# Alt-7: the status line off, the shell gets the whole 25 rows; on again, 24.
keys M-7
wait_gone "PIPE"
size_is "25 80"
keys M-7
wait_for "PIPE"
size_is "24 80"

# Alt-S: the shell on the user's own terminal, in the working folder; Ctrl-C is the shell's.
keys "clear; echo qx-screen-marker" Enter
wait_for "qx-screen-marker"
before=$(settled_body)
keys M-s
wait_for "Type EXIT then press <ENTER> to return to Quixmere"
# Ctrl-C once the shell is ready for it (one pressed while it is still starting ends it, as on
# any terminal).
shell_ready || fail "the shell shows no prompt"
keys C-c
keys "echo inside-\$((6*7)) \$(pwd)" Enter
wait_for "inside-42 $work" 5 || fail "the shell does not run in the working folder"
keys "exit" Enter
wait_for "qx-screen-marker"
wait_for "PIPE"
body_back "$before" || fail "the screen did not come back whole after the shell"
screen | grep -qF "Type EXIT" && fail "the shell's text left on our screen"

# Alt-R: DOS:DIR /P lists the folder (ls -l through the pager) and waits for a key.
keys M-r
wait_for "listing-marker.txt" 5 || fail "the listing is not shown"
wait_for "Press any key to return to Quixmere..."
sleep 0.3
screen | grep -qF "qx-screen-marker" && fail "our screen came back before the key"
keys Space
wait_for "qx-screen-marker"
body_back "$before" || fail "the screen did not come back whole after the listing"

# A macro key with {DOS:ls -a}: the command line keeps its case, lists the folder and waits.
keys M-y
wait_for "edit Macros"
keys Enter
wait_for "Press the key(s) you wish to define"
keys M-q
wait_for "keycode=hex 1000"
keys "{DOS:ls -a}" Enter
wait_gone "keycode=hex 1000"
keys Escape
wait_gone "Press the key(s) you wish to define"
keys Escape
wait_gone "edit Macros"
keys M-q
wait_for ">ls -a" 5 || fail "the command line is not shown as typed"
wait_for "listing-marker.txt" 5 || fail "DOS:ls -a does not list the folder"
wait_for "Press any key to return to Quixmere..."
keys Enter
wait_for "qx-screen-marker"
body_back "$before" || fail "the screen did not come back whole after DOS:ls -a"

# Alt-9: 50 lines; the shell gets 49 rows, and the screen comes back whole after the shell.
keys M-9
for i in $(seq 1 40); do
  screen | sed -n '50p' | grep -qF "QX" && break
  sleep 0.05
done
size_is "49 80"
keys "echo qx-fifty-marker" Enter
wait_for "qx-fifty-marker"
before=$(settled_body)
keys M-s
wait_for "Type EXIT then press <ENTER> to return to Quixmere"
keys "exit" Enter
wait_for "qx-fifty-marker"
body_back "$before" || fail "the 50-line screen did not come back whole"
keys M-9
for i in $(seq 1 40); do
  screen | sed -n '25p' | grep -qF "QX" && break
  sleep 0.05
done

keys M-x
wait_for "Are you sure you want to exit?"
keys y
code=$(wait_exit "$work")
[ "$code" = 0 ] || fail "exit code $code"
# The port block (its port, speed and address) is as the file had it; other blocks may be
# filled in by the run (the protocol table).
port_block() { dd if="$1" bs=1 skip=191 count=178 status=none | od -An -tx1; }
[ "$(port_block "$work/QX.CFG")" = "$(port_block "$work/QX.CFG.before")" ] ||
  fail "QX.CFG's port settings changed: the run's --connect was saved"

# An unknown option is an error with the usage, before any screen is drawn.
if "$QX" --no-such-option >"$work/out" 2>&1; then fail "an unknown option was accepted"; fi
grep -qF "unknown option: --no-such-option" "$work/out" || fail "the error does not name the option"
grep -qF -- "--connect ADDRESS" "$work/out" || fail "the usage does not follow the error"
echo "shell: ok"
