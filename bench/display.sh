#!/usr/bin/env bash
# The display path against tmux: 50 MiB of typical ANSI output (coloured listings and compiler
# lines) from a program, shown by qx (the program on qx's exec: remote side, qx in a tmux pane)
# and by tmux itself (the same cat in a pane of its own), in interleaved rounds. Each time runs
# from the start of the output until its last line is on the pane; the result is the ratio of
# qx's time to tmux's (1.0 or less: qx is as fast).
#   bash bench/display.sh [qx binary] [rounds] [MiB]
# With QX_PERF=FILE, qx's part of each round is recorded by perf into FILE.
# The qx binary defaults to a Release build in build-display-release (built when missing).
# Last, bench_receive_path measures the receive loop in one thread on the same output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
QX=${1:-}
ROUNDS=${2:-3}
MIB=${3:-50}
if [ -z "$QX" ]; then
  cmake -S . -B build-display-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C build-display-release -j2 qx qx_mkcfg bench_ansi_file bench_receive_path >/dev/null
  QX=$root/build-display-release/qx
fi
QX=$(readlink -f "$QX")
ALONE=$(dirname "$QX")/bench/bench_ansi_file
LOOP=$(dirname "$QX")/bench/bench_receive_path
MKCFG=${QX_MKCFG:-$(dirname "$QX")/tests/qx_mkcfg}
work=$(mktemp -d /tmp/qxbench.XXXXXX)
sock="qxbench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The output: coloured file listings and compiler diagnostics, then one last line to look for.
python3 - "$work/out.txt" "$MIB" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
words = "static const int return void struct class template namespace include error warning note".split()
lines = []
size = 0
i = 0
while size < mib * 1024 * 1024:
    i += 1
    k = i % 4
    if k == 0:
        line = "\x1b[01;34mdir%05d\x1b[0m  \x1b[01;32mrun%05d.sh\x1b[0m  file%05d.txt  \x1b[01;31marc%05d.tar.gz\x1b[0m" % (i, i, i, i)
    elif k == 1:
        line = "\x1b[1msrc/mod%03d/file%04d.cpp:%d:%d: \x1b[1;35mwarning: \x1b[0m%s" % (
            i % 97, i % 1009, i % 500, i % 80, " ".join(rnd.choice(words) for _ in range(6)))
    elif k == 2:
        line = "  %5d | %s" % (i % 900, " ".join(rnd.choice(words) for _ in range(8)))
    else:
        line = "      | \x1b[1;32m^~~~~~\x1b[0m"
    line += "\r\n"
    lines.append(line)
    size += len(line)
with open(path, "w") as f:
    f.write("".join(lines))
    f.write("LAST-LINE-OF-THE-BENCHMARK\r\n")
PY
bytes=$(stat -c %s "$work/out.txt")
cp data/KEYLIST "$work/KEYLIST"
# The remote side waits for the start signal, so that qx's start-up is not timed.
cat > "$work/remote.sh" <<'SH'
stty raw -echo
while [ ! -e "$1" ]; do sleep 0.005; done
cat "$2"
exec sleep 600
SH
"$MKCFG" "$work/QX.CFG" port=9 "pipeName=exec:sh $work/remote.sh $work/go $work/out.txt" emulation=1

t() { tmux -L "$sock" "$@"; }
# CPU ticks of each thread of a process: "tid ticks" lines, sorted.
thread_ticks() {
  for f in /proc/"$1"/task/*/stat; do
    awk '{print $1, $14 + $15}' "$f" 2>/dev/null || true
  done | sort
}
now() { date +%s.%N; }
# Waits for the last line in the pane; prints the seconds since $1.
until_last_line() {
  local start=$1 pane=$2
  while ! t capture-pane -p -t "$pane" | grep -q "LAST-LINE-OF-THE-BENCHMARK"; do sleep 0.01; done
  echo "$(now) - $start" | bc
}

run_qx() {
  rm -f "$work/go" "$work/.exit" "$work/QX.MAC"
  t -f /dev/null new-session -d -x 80 -y 25 -s qx \
    "cd $work && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 $QX --charset cp437"
  for i in $(seq 1 200); do
    t capture-pane -p -t qx | grep -q "Choose the key set" && break
    sleep 0.05
  done
  t send-keys -t qx Enter
  for i in $(seq 1 200); do
    t capture-pane -p -t qx | grep -q "PIPE" && break
    sleep 0.05
  done
  sleep 0.5
  local start perf=
  if [ -n "${QX_PERF:-}" ]; then
    # A profile of qx while it shows the output (perf report -i $QX_PERF).
    perf record -q ${QX_PERF_OPTS:--g} -o "$QX_PERF" -p "$(pgrep -n -f -- "^$QX")" >/dev/null 2>&1 &
    perf=$!
    sleep 0.3
  fi
  local pid
  pid=$(pgrep -n -f -- "^$QX")
  thread_ticks "$pid" > "$work/ticks.before"
  start=$(now)
  touch "$work/go"
  until_last_line "$start" qx
  thread_ticks "$pid" > "$work/ticks.after"
  # The display thread is the one that worked most while the output went by.
  local ticks tid
  read -r ticks tid < <(join "$work/ticks.before" "$work/ticks.after" |
    awk '{d = $3 - $2; if (d > m) {m = d; t = $1}} END {print m, t}')
  echo "$ticks" > "$work/display.ticks"
  # Its context switches (waits for input, and preemptions by the other programs).
  awk '/ctxt_switches/ {printf "%s %s ", $1, $2} END {print ""}' "/proc/$pid/task/$tid/status" \
    > "$work/display.switches" 2>/dev/null || true
  [ -n "$perf" ] && kill -INT "$perf" && wait "$perf" || true
  t kill-session -t qx
}

run_tmux() {
  rm -f "$work/go"
  t -f /dev/null new-session -d -x 80 -y 25 -s cat "sh $work/remote.sh $work/go $work/out.txt"
  sleep 0.5
  local start
  start=$(now)
  touch "$work/go"
  until_last_line "$start" cat
  t kill-session -t cat
}

echo "display: $((bytes / 1048576)) MiB of ANSI output, $ROUNDS interleaved rounds"
sum_qx=0
sum_tmux=0
ticks=0
hz=$(getconf CLK_TCK)
alone_sum=0
bytewise_sum=0
for r in $(seq 1 "$ROUNDS"); do
  a=$(run_tmux)
  b=$(run_qx)
  d=$(cat "$work/display.ticks")
  # The emulation alone on the same output, in the same round (its rate varies with the
  # machine's state as much as the display thread's does).
  alone_secs=0
  if [ -x "$ALONE" ]; then
    read -r _ in_runs bytewise < <("$ALONE" "$work/out.txt")
    alone_secs=$(echo "$bytes / $in_runs" | bc -l)
    alone_sum=$(echo "$alone_sum + $alone_secs" | bc -l)
    bytewise_sum=$(echo "$bytewise_sum + $bytes / $bytewise" | bc -l)
  fi
  printf '  round %d: tmux %.2f s, qx %.2f s (display thread %.2f s of CPU, emulation alone %.2f s)\n' \
    "$r" "$a" "$b" "$(echo "scale=3; $d / $hz" | bc)" "$alone_secs"
  printf '    display thread since start: %s\n' "$(cat "$work/display.switches")"
  sum_tmux=$(echo "$sum_tmux + $a" | bc)
  sum_qx=$(echo "$sum_qx + $b" | bc)
  ticks=$((ticks + d))
done
ratio=$(echo "scale=3; $sum_qx / $sum_tmux" | bc)
printf 'display: tmux %.2f s, qx %.2f s per round; ratio qx/tmux %s (at most 1.0 wanted)\n' \
  "$(echo "scale=3; $sum_tmux / $ROUNDS" | bc)" "$(echo "scale=3; $sum_qx / $ROUNDS" | bc)" "$ratio"
# The display path's own throughput against the emulation alone on the same output.
path_rate=$(echo "$bytes * $ROUNDS * $hz / $ticks" | bc)
printf 'display thread: %.1f MiB per CPU second' "$(echo "scale=3; $path_rate / 1048576" | bc)"
if [ -x "$ALONE" ]; then
  alone=$(echo "$bytes * $ROUNDS / $alone_sum" | bc -l)
  printf '; ANSI emulation alone %.1f MiB per CPU second; ratio %s (at least 0.8 wanted)\n' \
    "$(echo "scale=3; $alone / 1048576" | bc)" "$(echo "scale=3; $path_rate / $alone" | bc)"
  bytewise=$(echo "$bytes * $ROUNDS / $bytewise_sum" | bc -l)
  printf '(the emulation fed byte by byte: %.1f MiB per CPU second; ratio %s)\n' \
    "$(echo "scale=3; $bytewise / 1048576" | bc)" "$(echo "scale=3; $path_rate / $bytewise" | bc)"
else
  printf ' (bench_ansi_file not built: no comparison with the emulation alone)\n'
fi
# The receive loop (watchers, translation, emulation) in one thread without the running
# program's other threads: what the display thread's figure would be without its scheduling.
if [ -x "$LOOP" ]; then
  read -r _ loop_rate loop_alone loop_ratio < <("$LOOP" "$work/out.txt")
  printf 'receive loop in one thread: %.1f MiB per CPU second; emulation alone %.1f; ratio %s\n' \
    "$(echo "scale=3; $loop_rate / 1048576" | bc)" "$(echo "scale=3; $loop_alone / 1048576" | bc)" \
    "$loop_ratio"
fi
