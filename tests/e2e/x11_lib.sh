# Shared set-up of the X11 end-to-end tests; sourced by each x11_*.sh.
# Usage of a test: x11_NAME.sh TARNWISP XPROBE
# Each test runs its own Xvfb (display chosen by the server), so tests can
# run in parallel.
set -euo pipefail

TARNWISP=$1
XPROBE=$2
work=$(mktemp -d)
xvfb_pid=
app_pid=
win=

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in out err; do
    [[ -s "$work/$f" ]] && { echo "--- program std$f:" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(($1 * 20)) n
  shift
  for ((n = 0; n < tries; n++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# start_xvfb [SCREEN [SERVER OPTIONS...]]
start_xvfb() {
  local screen=${1:-1280x1024x24}
  shift || true
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# start_app ARGS...: starts the program and waits for its window ($win).
start_app() {
  "$TARNWISP" "$@" >"$work/out" 2>"$work/err" &
  app_pid=$!
  win=$(timeout 10 xdotool search --sync --name '^tarnwisp$' | head -n1) ||
    fail "no window appeared"
  wait_for 10 is_mapped || fail "window never mapped"
}

is_mapped() {
  xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# app_wait SECONDS: waits for the program to end; sets $status to its exit
# status, or to "timeout" when it is still running.
app_wait() {
  local tries=$(($1 * 20)) n
  status=timeout
  for ((n = 0; n < tries; n++)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      app_pid=
      return
    fi
    sleep 0.05
  done
}

app_running() {
  kill -0 "$app_pid" 2>/dev/null
}

# shape_field NAME: one field of "xprobe shape" for the window.
shape_field() {
  "$XPROBE" shape "$win" | awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'
}

is_shaped() { [[ $(shape_field shaped) == 1 ]]; }
is_unshaped() { [[ $(shape_field shaped) == 0 ]]; }

focus_app() {
  xdotool windowfocus --sync "$win"
}
