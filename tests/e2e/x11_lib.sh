# Shared set-up of the X11 end-to-end tests; sourced by each x11_*.sh.
# Usage of a test: x11_NAME.sh TARNWISP XPROBE
TARNWISP=$1
XPROBE=$2
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

# start_app ARGS...: starts the program and waits for its window ($win).
start_app() {
  "$TARNWISP" "$@" >"$work/out" 2>"$work/err" &
  app_pid=$!
  win=$(timeout 10 xdotool search --sync --name '^tarnwisp$' | head -n1) ||
    fail "no window appeared"
  wait_for 10 is_mapped || fail "window never mapped"
}

app_running() {
  kill -0 "$app_pid" 2>/dev/null
}

