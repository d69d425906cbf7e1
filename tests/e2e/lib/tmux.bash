# Helpers for driving the real program under tmux as a user would.
# Usage: source this file, then start_qx DIR [ARGS...]; wait_for TEXT; keys KEY...; screen.

QX=${QX:?path of the qx binary}
TMUX_SOCKET="qxe2e-$$"
E2E_ROWS=${E2E_ROWS:-25}

tmux_() { tmux -L "$TMUX_SOCKET" "$@"; }

# Writes a QX.CFG through the program's own codec: mkcfg DIR/QX.CFG key=value ...
# (the tool is built with the tests, beside the program's tests folder).
mkcfg() {
  local tool=${QX_MKCFG:-$(dirname "$QX")/tests/qx_mkcfg}
  "$tool" "$@"
}

cleanup_tmux() {
  tmux_ kill-server 2>/dev/null || true
  local i
  for ((i = 0; i < 40; i++)); do
    tmux_ list-sessions >/dev/null 2>&1 || break
    sleep 0.05
  done
  sleep 0.1
}

# Starts qx in DIR inside an 80 x E2E_ROWS pane; the exit code lands in DIR/.exit.
start_qx() {
  local dir=$1
  shift
  local args=""
  for a in "$@"; do args+=" $(printf '%q' "$a")"; done
  local cmd="cd $(printf '%q' "$dir") && ${QX_PRELUDE:-} env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 QX_COM1=${QX_COM1_E2E:-/nonexistent/qx-com1} $(printf '%q' "$QX")$args; echo \$? > .exit; sleep 60"
  local try
  for try in 1 2 3; do
    tmux_ -f /dev/null new-session -d -x 80 -y "$E2E_ROWS" -s qx "$cmd" && break
    sleep 0.3
  done
  tmux_ set-option -t qx remain-on-exit on >/dev/null 2>&1 || true
  # E2E_RAW=FILE keeps everything the program wrote to its terminal, for a failure's post-mortem.
  [ -z "${E2E_RAW:-}" ] || tmux_ pipe-pane -t qx -o "cat >> $(printf '%q' "$E2E_RAW")"
}

# The pane's text (with -e: with colour escapes).
screen() { tmux_ capture-pane -p -t qx "$@"; }

# Waits up to ${2:-10} seconds for TEXT to appear in the pane.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for: $text" >&2
  echo "---- screen ----" >&2
  screen >&2
  return 1
}

# Waits for TEXT to disappear.
wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for '$text' to go" >&2
  screen >&2
  return 1
}

keys() { tmux_ send-keys -t qx "$@"; }

# The pid of the running qx.
qx_pid() { pgrep -n -f -- "^$QX" || pgrep -n -x qx; }

# Waits for the run to end; prints its exit code.
wait_exit() {
  local dir=$1 i
  for ((i = 0; i < 200; i++)); do
    [ -f "$dir/.exit" ] && { cat "$dir/.exit"; return 0; }
    sleep 0.05
  done
  echo "qx did not end" >&2
  screen >&2
  return 1
}

fail() {
  echo "FAIL: $*" >&2
  screen >&2 || true
  exit 1
}
