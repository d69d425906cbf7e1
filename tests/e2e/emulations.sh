#!/usr/bin/env bash
# The emulations on a real terminal: fixed test pages from a remote program come out with the
# expected characters and colours for ANSI, VT-102 and 0+ Avatar.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d)
trap 'cleanup_tmux; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT
cp "$here/../../data/KEYLIST" "$work/KEYLIST"

# Runs qx with emulation $1 on page $2 and waits for the page's end mark $3.
show_page() {
  cleanup_tmux
  rm -f "$work/.exit"
  mkcfg "$work/QX.CFG" port=9 emulation="$1" \
    "pipeName=exec:$here/lib/page_host.sh $here/lib/pages/$2"
  # The pages are code page 437, as a BBS sends them.
  start_qx "$work" --charset cp437
  if [ ! -f "$work/QX.MAC" ]; then
    wait_for "Choose the key set you wish to emulate"
    keys Enter
  fi
  wait_for "$3"
}

# ANSI: SGR colours, CSI H, J and K, CP437 line drawing.
show_page 1 ansi.bin ANSI-END
screen | sed -n 1p | grep -qx "RED BLUEBG" || fail "ANSI first row"
screen | sed -n 3p | grep -qx "xxx" || fail "CSI K erases to the end of the line"
screen | sed -n 5p | grep -qx "         AT5_10" || fail "CSI H positions"
screen | sed -n 7p | grep -qx "╔══╗" || fail "CP437 box top"
screen | sed -n 8p | grep -qx "╚══╝" || fail "CP437 box bottom"
screen | grep -q "TERMINAL MODE" && fail "CSI 2J clears the greeting"
row1=$(screen -e | sed -n 1p)
case "$row1" in *$'\e[91m'*RED*) ;; *) fail "bold red is bright red: $row1" ;; esac
case "$row1" in *$'\e[44m'BLUEBG*) ;; *) fail "blue background: $row1" ;; esac

# VT-102: ESC ( 0 line drawing shown as Unicode box characters.
show_page 3 vt102.bin VT-END
screen | sed -n 1p | grep -qx "┌──┐" || fail "VT-102 box top"
screen | sed -n 2p | grep -qx "│  │" || fail "VT-102 box sides"
screen | sed -n 3p | grep -qx "└──┘ VT-END" || fail "VT-102 box bottom and back to ASCII"

# 0+ Avatar: ^V^A sets the attribute, ^Y repeats a character.
show_page 4 avatar.bin AVATAR-END
screen | sed -n 1p | grep -qx "Y5:AAAAA AVATAR-END" || fail "Avatar ^Y repeat"
row1=$(screen -e | sed -n 1p)
case "$row1" in *$'\e[93m'*$'\e[44m'*Y5:AAAAA*|*$'\e[44m'*$'\e[93m'*Y5:AAAAA*) ;; *) fail "Avatar ^V^A yellow on blue: $row1" ;; esac
echo "emulations: ok"
