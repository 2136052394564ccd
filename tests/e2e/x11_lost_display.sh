#!/usr/bin/env bash
# When the X server goes away under the running program, it ends with one
# line and status 1 instead of crashing.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_app
wait_for 5 is_shaped || fail "no shape"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
app_wait 10
[[ $status == 1 ]] || fail "status $status after the display went away"
[[ $(cat "$work/err") == "lost connection to the display" ]] ||
  fail "stderr '$(cat "$work/err")'"
