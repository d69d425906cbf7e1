#!/usr/bin/env bash
# Floods from the remote side never hold the terminal or grow its memory without bound:
# - 10,000 bells and 1,000 ENQ/DA/DSR queries (the remote side never reads the answers), then a
#   line: the line is on the screen within a second of the last query;
# - "yes" and "cat /dev/zero" for 30 s each: the resident size stays under 64 MiB, and typing,
#   Alt-H and Alt-X still work.
# A telnet server that floods option requests and never reads: Alt-X still asks at once.
set -euo pipefail
QX=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/tmux.bash"
work=$(mktemp -d /tmp/qxflood.XXXXXX)
trap 'cleanup_tmux; { [ -z "${server:-}" ] || kill "$server" 2>/dev/null || true; }; sleep 0.2; rm -rf "$work" 2>/dev/null || true' EXIT
FLOOD_SECONDS=${FLOOD_SECONDS:-30}

cp "$here/../../data/KEYLIST" "$work/KEYLIST"

# Starts qx on the remote program $1 with emulation $2 and waits for the terminal.
run_remote() {
  cleanup_tmux
  rm -f "$work/.exit" "$work/QX.MAC"
  mkcfg "$work/QX.CFG" port=9 "pipeName=exec:$1" emulation="$2"
  start_qx "$work"
  wait_for "Choose the key set you wish to emulate"
  keys Enter
  wait_for "PIPE" 10
}

# Alt-X asks within a second and Y ends the run.
alt_x_ends() {
  keys M-x
  wait_for "Are you sure you want to exit?" 1 || fail "Alt-X did not ask within a second ($1)"
  keys y
  [ "$(wait_exit "$work")" = 0 ] || fail "exit code after $1"
}

# ---- bells and queries ----
cat > "$work/queries.sh" <<'SH'
stty -echo
sleep 1
i=0; while [ $i -lt 100 ]; do printf '\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a'; i=$((i+1)); done
i=0; while [ $i -lt 333 ]; do printf '\005\033[c\033[6n'; i=$((i+1)); done
printf '\005'
date +%s.%N > "$1/queries.done"
printf '\r\nAFTER-THE-FLOOD\r\n'
exec sleep 60
SH
run_remote "sh $work/queries.sh $work" 3
for i in $(seq 1 400); do
  if screen | grep -qF "AFTER-THE-FLOOD"; then seen=$(date +%s.%N); break; fi
  sleep 0.025
done
[ -n "${seen:-}" ] || fail "the line after the bells and queries never came"
lag=$(echo "$seen - $(cat "$work/queries.done")" | bc)
echo "bells and queries: the line came $lag s after the last query"
[ "$(echo "$lag < 1.0" | bc)" = 1 ] || fail "the line came $lag s after the last query"
alt_x_ends "the bells and queries"

# ---- endless output ----
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
for program in yes "cat /dev/zero"; do
  run_remote "$program" 1
  pid=$(qx_pid)
  peak=0
  for ((t = 0; t < FLOOD_SECONDS * 2; t++)); do
    sleep 0.5
    rss=$(rss_kib "$pid")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  echo "$program: peak resident size $((peak / 1024)) MiB over $FLOOD_SECONDS s"
  # Under AddressSanitizer the resident size is mostly its shadow and quarantine.
  if ! grep -qa __asan_init "$QX"; then
    [ "$peak" -lt $((64 * 1024)) ] || fail "$program: resident size reached $((peak / 1024)) MiB"
  fi
  # Typing goes through (the status line's clock and the keys still answer), Alt-H hangs up.
  keys M-h
  wait_for " Offline  " 2 || fail "Alt-H did not hang up $program"
  alt_x_ends "$program"
done

# ---- a telnet server that floods option requests and never reads ----
python3 - "$work/port" <<'PY' &
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
c, _ = s.accept()
c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
block = b"\xff\xfd\x63" * 65536
try:
    while True:
        c.sendall(block)
except OSError:
    pass
PY
server=$!
for i in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
cleanup_tmux
rm -f "$work/.exit" "$work/QX.MAC"
mkcfg "$work/QX.CFG" port=9 "pipeName=127.0.0.1:$(cat "$work/port")" emulation=1
start_qx "$work"
wait_for "Choose the key set you wish to emulate"
keys Enter
wait_for "PIPE" 10
sleep 3
keys "typed while flooded"
alt_x_ends "the telnet flood"
echo "flood: ok"
