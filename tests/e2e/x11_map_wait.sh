#!/usr/bin/env bash
# The program never waits for its window to be mapped. Beside a window
# manager that is still starting, one that takes the map requests and grants
# them late or never, it answers the close request at once; mapped late, it
# draws from then on.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb

# hold_maps SECONDS: the stand-in manager (never granting when negative).
hold_maps() {
  "$XPROBE" hold-maps "$1" >"$work/hold" 2>&1 &
  hold_pid=$!
  wait_for 5 grep -q holding "$work/hold" || fail "the stand-in manager did not start"
}

# start_unmapped ARGS...: starts the program and finds its window ($win).
start_unmapped() {
  run_app "$@"
  find_app_window
}

hold_maps -1
start_unmapped
sleep 1
! is_mapped || fail "mapped although the manager holds the request"
"$XPROBE" close "$win"
app_wait 5
[[ $status == 0 ]] || fail "never mapped: status $status after the close request"
kill "$hold_pid"
wait "$hold_pid" 2>/dev/null || true

hold_maps 2
start_unmapped -geometry 300x200+20+10
wait_for 10 is_mapped || fail "not mapped once the manager granted it"
wait_for 5 is_shaped || fail "no frames after the late map"
[[ $(geometry) == "20 10 300 200" ]] || fail "mapped late at $(geometry)"
"$XPROBE" close "$win"
app_wait 5
[[ $status == 0 ]] || fail "mapped late: status $status after the close request"
