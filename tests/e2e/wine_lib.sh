# Shared set-up of the Wine end-to-end tests; sourced by each wine_*.sh.
# Usage of a test: wine_NAME.sh TARNWISP_EXE XPROBE
# Needs WINEPREFIX (a prefix made by scripts/test-windows.sh). Each test runs
# its own Xvfb; the tests share the prefix and so run one at a time.
set -euo pipefail

EXE=$1
XPROBE=$2
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all
work=$(mktemp -d)
xvfb_pid=
app_pid=
win=

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  # Let the prefix's server and services end while their display still
  # exists, so the next test starts a fresh server on its own display.
  timeout 20 wineserver -w 2>/dev/null || true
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

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# run_app ARGS...: starts the program under Wine, output to $work/out, err.
# The Windows runtime writes text streams with CR LF line ends; out and err
# are read through text(), which drops the CRs.
run_app() {
  wine "$EXE" "$@" >"$work/out" 2>"$work/err" &
  app_pid=$!
}

# text out|err: what the program wrote to the stream, lines ending in LF.
text() {
  tr -d '\r' <"$work/$1"
}

# start_app ARGS...: starts the program and waits for its window ($win).
start_app() {
  run_app "$@"
  wait_for 30 find_window || fail "no window appeared"
  wait_for 10 is_mapped || fail "window never mapped"
}

# Wine makes and drops helper windows while it starts, which can make one
# search fail with an X error: search again until the window is there.
find_window() {
  win=$(xdotool search --name '^tarnwisp$' 2>/dev/null | head -n1) || true
  [[ -n "$win" ]]
}

is_mapped() {
  xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# app_wait SECONDS: waits for the program to end; sets $status to its exit
# status, or to "timeout" when it is still running.
app_wait() {
  local tries=$(($1 * 50)) n
  status=timeout
  for ((n = 0; n < tries; n++)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      app_pid=
      return
    fi
    sleep 0.02
  done
}

# shape_field NAME: one field of "xprobe shape" for the window.
shape_field() {
  "$XPROBE" shape "$win" | awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'
}

is_shaped() { [[ $(shape_field shaped) == 1 ]]; }
is_unshaped() { [[ $(shape_field shaped) == 0 ]]; }

geometry() { "$XPROBE" geom "$win"; }

focus_app() {
  xdotool windowfocus --sync "$win"
}

# press KEY: sends a key to the program's window.
press() {
  focus_app
  xdotool key "$1"
}

pixel_format_re='^got pixel format: [0-9]+ bpp \(r[0-9]+ g[0-9]+ b[0-9]+\), [0-9]+ zbuffer, [0-9]+ stencil$'

has_pixel_format_line() {
  text out | grep -Eq "$pixel_format_re"
}
