#!/usr/bin/env bash
# Recording and keys as a user meets them: 200 remote lines in the scroll-back viewer (Home,
# Find, Save), capture of a received line to the capture file, a macro written in the macro
# editor and sent by its key, and an input translation table that changes what the screen shows.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

# The remote side: 200 numbered lines, then an answer to every line it reads ("more" gets a
# line to capture).
cat >"$work/host.sh" <<'HOST'
#!/bin/sh
i=1
while [ $i -le 200 ]; do printf 'LINE%d\r\n' $i; i=$((i + 1)); done
while :; do
  printf 'prompt> '
  IFS= read -r line || exit 0
  line=$(printf '%s' "$line" | tr -d '\r')
  if [ "$line" = "more" ]; then printf '\r\nCAPTURED-TEXT here\r\n'; else printf '\r\ngot: %s\r\n' "$line"; fi
done
HOST
chmod +x "$work/host.sh"
mkcfg "$work/QX.CFG" port=9 "pipeName=exec:$work/host.sh" emulation=1

start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "LINE200"
wait_for "prompt>"

# Alt-Up opens the viewer on the newest lines; Home shows the oldest, LINE1 the current line.
keys M-Up
wait_for "[S]ave"
keys Home
for i in $(seq 1 40); do screen | sed -n 2p | grep -qx "LINE2 *" && break; sleep 0.05; done
screen | sed -n 1p | grep -qE "^.INE1 *$" || fail "Home: LINE1 on the first row"
screen | sed -n 2p | grep -qx "LINE2 *" || fail "Home: LINE2 on the second row"

# F finds a line: End, then the newest older line holding LINE150 comes to the top.
keys End F
wait_for "Search for what substring?"
keys "line150" Enter
for i in $(seq 1 40); do screen | sed -n 1p | grep -qE "^.INE150 *$" && break; sleep 0.05; done
screen | sed -n 1p | grep -qE "^.INE150 *$" || fail "F: LINE150 on the first row"
screen | sed -n 2p | grep -qx "LINE151 *" || fail "F: LINE151 below it"

# S saves the whole buffer to the file the prompt offers.
keys S
wait_for "Enter File For Scroll-Back Save"
keys Enter
for i in $(seq 1 40); do [ -s "$work/SCROLL.SAV" ] && break; sleep 0.05; done
[ "$(head -n 1 "$work/SCROLL.SAV")" = "Quixmere Scroll-Back Save" ] || fail "save file header"
[ "$(grep -c '^LINE[0-9]*$' "$work/SCROLL.SAV")" = 200 ] || fail "save file holds the 200 lines"
grep -q ' $' "$work/SCROLL.SAV" && fail "save file has trailing spaces"
[ "$(grep '^LINE' "$work/SCROLL.SAV" | head -n 1)" = LINE1 ] || fail "save file starts at LINE1"
keys Escape
wait_gone "[S]ave"
wait_for "prompt>"

# Alt-K: capture to the file the prompt offers; a received line lands in it; Alt-K ends it.
keys M-k
wait_for "Enter File For Capture"
keys Enter
wait_for "Capture started"
wait_gone "Capture started"
keys "more" Enter
wait_for "CAPTURED-TEXT here"
keys M-k
wait_for "Capture Off"
wait_gone "Capture Off"
grep -qx "CAPTURED-TEXT here" "$work/CAPTURE.FIL" || fail "capture file holds the received line"

# Alt-Y: the key and translation settings; edit Macros, Alt-Q gets a text, Esc twice.
keys M-y
wait_for "edit Macros"
keys Enter
wait_for "Press the key(s) you wish to define"
keys M-q
wait_for "keycode=hex 1000"
keys "macro says hi^M" Enter
wait_gone "keycode=hex 1000"
keys Escape
wait_gone "Press the key(s) you wish to define"
# Input translate table: entry 81 (Q) becomes 88 (X).
keys Down Down Down Enter
wait_for "[S]wap"
keys C
wait_for "Enter number to change"
keys 81 Enter
wait_for "Old value :  81"
keys BSpace BSpace 88 Enter
wait_for "81→ 88"
keys Escape
wait_gone "[S]wap"
keys Escape
wait_gone "edit Macros"

# The macro key sends its text, CR included.
keys M-q
wait_for "got: macro says hi"
# Received Q is shown as X.
keys "Quick" Enter
wait_for "got: Xuick"
screen | grep -qF "got: Quick" && fail "input table: Q still shown"
echo "recording: ok"
