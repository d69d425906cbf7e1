#!/usr/bin/env bash
# The first start in an empty folder, as a user: the device, the modem, its speed, the colours
# and the key set, then "Load Quixmere" and a working terminal whose built-in modem answers.
# Alt-N then saves a setting, and "Exit without saving" undoes a second change. Esc at every
# step of a second first run, and "Edit Configuration" before the terminal exists.
set -euo pipefail
QX=$(readlink -f "$1")
source "$(dirname "$0")/lib/tmux.bash"
work=$(mktemp -d)
work2=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" "$work2" 2>/dev/null || true' EXIT

# A 16-bit or 32-bit field of QX.CFG at a byte offset, or text up to its NUL.
cfg_int16() { python3 -c "import struct,sys;print(struct.unpack_from('<h',open(sys.argv[1],'rb').read(),int(sys.argv[2]))[0])" "$1" "$2"; }
cfg_int32() { python3 -c "import struct,sys;print(struct.unpack_from('<i',open(sys.argv[1],'rb').read(),int(sys.argv[2]))[0])" "$1" "$2"; }
cfg_text() { python3 -c "import sys;b=open(sys.argv[1],'rb').read()[int(sys.argv[2]):];print(b[:b.index(0)].decode())" "$1" "$2"; }
# Offsets in the file: block 4 starts at 191, block 5 at 369, block 6 at 1652.
PORT=191 SPEED=195 LOCKED=199 MENUBARBG=29 ECHO=1105 HANGUP=1835 INIT=2267 EMULATION=796

start_qx "$work"
wait_for "Choose the device your modem is on:"
screen | grep -qF "ENTER=select communications port #2" || fail "the highlight starts on COM2"
keys End
wait_for "ENTER=select a named pipe (network modem)"
keys Enter
wait_for "Choose a modem from the list below"
wait_for "Other modem not listed"
wait_for "Network modem (built in)"
keys End Enter
wait_for "IMPORTANT INFORMATION FOR YOUR MODEM:"
keys Space
wait_for "Modem : Network modem (built in)"
wait_for "The selected modem has the default speed highlighted below:"
screen | grep -qF "ENTER=Set modem speed to 57,600 bps" || fail "the modem's speed highlighted"
keys Enter
wait_for "Choose a color scheme:"
keys Right Right
wait_for "ENTER=Blue and grey color scheme"
keys Enter
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "The default configuration has been created"
screen | grep -qF "Load Quixmere  Edit Configuration" || fail "the last bar"
keys Enter
wait_for "for menu command screen"
screen | grep -qF "PIPE 57600" || fail "status line names the pipe at the chosen speed"

cfg=$work/QX.CFG
[ "$(stat -c %s "$cfg")" = 9359 ] || fail "QX.CFG is $(stat -c %s "$cfg") bytes"
[ "$(cfg_int16 "$cfg" $PORT)" = 9 ] || fail "port"
[ "$(cfg_int32 "$cfg" $SPEED)" = 57600 ] || fail "speed"
[ "$(cfg_int16 "$cfg" $LOCKED)" = 1 ] || fail "locked port"
[ "$(cfg_int16 "$cfg" $MENUBARBG)" = 1 ] || fail "Big Blue's menu bar background"
[ "$(cfg_text "$cfg" $INIT)" = "ATZ^M" ] || fail "init string"
[ "$(cfg_text "$cfg" $HANGUP)" = "^~^~+++^~^~^~ATH0^M" ] || fail "hang-up default"
[ -f "$work/QX.MAC" ] || fail "macro file"
[ -f "$work/QX.XLT" ] || fail "translation file"

# "Named Pipe" with no address is the built-in modem.
keys "AT" Enter
wait_for "OK"

# Alt-N, Terminal, Echo Keystrokes, Save configuration: echo is on in the file.
keys M-n
wait_for "ENTER=Change modem and port"
keys Right Enter
wait_for "Echo Keystrokes"
keys e
wait_for "Echo Keystrokes        On"
keys Escape
sleep 0.3
keys Escape
wait_for "Exit without saving"
keys Enter
wait_gone "Exit without saving"
[ "$(cfg_int16 "$cfg" $ECHO)" = 1 ] || fail "Save configuration writes echo on"

# Toggled again, then "Exit without saving": as saved in the file and in memory.
keys M-n
wait_for "ENTER=Change modem and port"
keys Right Down
wait_for "Echo Keystrokes"
keys e
wait_for "Echo Keystrokes        Off"
keys Escape
sleep 0.3
keys Escape
wait_for "Exit without saving"
keys Down Enter
wait_gone "Exit without saving"
[ "$(cfg_int16 "$cfg" $ECHO)" = 1 ] || fail "the file keeps echo on"
keys M-n
wait_for "ENTER=Change modem and port"
keys Right Down
wait_for "Echo Keystrokes"
wait_for "Echo Keystrokes        On" || fail "memory has echo on again"
keys Escape
sleep 0.3
keys Escape
wait_for "Exit without saving"
keys Down Enter
wait_gone "Exit without saving"
kill -TERM "$(qx_pid)"
[ "$(wait_exit "$work")" = 0 ] || fail "exit code"
[ "$(cfg_int16 "$cfg" $ECHO)" = 1 ] || fail "shutdown saves echo on"
echo "first run: ok"

# Esc at every step changes nothing: COM2, the first modem of the list, its speed, Cool Cyan,
# the first key set; then "Edit Configuration" steps the emulation before the terminal runs.
cleanup_tmux
start_qx "$work2"
wait_for "Choose the device your modem is on:"
keys Escape
sleep 0.3
keys Enter
wait_for "Choose a modem from the list below"
keys Escape
wait_for "Modem : Generic Hayes compatible modem"
wait_for "ENTER=Set modem speed to 2400 bps"
keys Escape
sleep 0.3
keys Enter
wait_for "Choose a color scheme:"
keys Escape
sleep 0.3
keys Enter
wait_for "Choose the key set you wish to emulate"
keys Escape
sleep 0.3
keys Enter
wait_for "The default configuration has been created"
keys Escape
sleep 0.3
keys Right Enter
wait_for "ENTER=Change modem and port"
keys Right Enter
wait_for "Terminal emulation"
keys Enter
wait_for "Terminal emulationOS2You"
keys Escape
sleep 0.3
keys Escape
wait_for "Exit without saving"
keys Enter
wait_for "for menu command screen"
screen | grep -qF "OS2You" || fail "the emulation chosen in the menus"
cfg=$work2/QX.CFG
[ "$(cfg_int16 "$cfg" $PORT)" = 2 ] || fail "COM2 after Esc"
[ "$(cfg_int32 "$cfg" $SPEED)" = 2400 ] || fail "the first modem's speed"
[ "$(cfg_int16 "$cfg" $MENUBARBG)" = 3 ] || fail "Cool Cyan"
[ "$(cfg_int16 "$cfg" $EMULATION)" = 2 ] || fail "emulation saved from the menus"
echo "first run with Esc: ok"

# A folder the user cannot write to: the questions, then a clear message and exit status 1,
# and no QX.CFG. (Run as an unprivileged user, since root may write anywhere.)
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  cleanup_tmux
  work3=$(mktemp -d)
  trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" "$work2" "$work3" 2>/dev/null || true' EXIT
  mkdir "$work3/ro"
  chmod 755 "$work3"
  chmod 555 "$work3/ro"
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups %q "$@"\n' "$QX" \
    > "$work3/qx-as-nobody"
  chmod 755 "$work3/qx-as-nobody"
  real_qx=$QX
  QX="$work3/qx-as-nobody"
  start_qx "$work3/ro"
  QX=$real_qx
  wait_for "Choose the device your modem is on:"
  keys Enter
  wait_for "Choose a modem from the list below"
  keys Enter
  wait_for "The selected modem has the default speed highlighted below:"
  keys Enter
  wait_for "Choose a color scheme:"
  keys Enter
  wait_for "Sorry: error while opening config file"
  code=$(wait_exit "$work3/ro")
  [ "$code" = 1 ] || fail "exit status $code in a read-only folder"
  left=$(ls -A "$work3/ro" | grep -vx '.exit' || true)
  [ -z "$left" ] || fail "files left in a read-only folder: $left"
  echo "first run in a read-only folder: ok"
fi
