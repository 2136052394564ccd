# Shared set-up of the Wine end-to-end tests; sourced by each wine_*.sh, and
# by the tests of both programs for the Windows one.
# Usage of a test: wine_NAME.sh TARNWISP_EXE XPROBE
# Needs WINEPREFIX (a prefix made by scripts/test-windows.sh). Each test runs
# its own Xvfb; the tests share the prefix and so run one at a time.
set -euo pipefail

EXE=$1
XPROBE=$2
platform=wine
program_cmd=(wine "$EXE")
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

# Let the prefix's server and services end while their display still
# exists, so the next test starts a fresh server on its own display.
before_xvfb_stop() {
  timeout 20 wineserver -w 2>/dev/null || true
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

# The prefix's server ends with the program, so that the next run starts
# afresh.
after_app() {
  timeout 20 wineserver -w || true
}
