#!/usr/bin/env bash
# Started together with the window manager, as at a session's start: the
# program first and openbox a few milliseconds later, each time on a fresh
# server. Whatever the timing, the window ends up managed, mapped and drawn.
. "$(dirname "$0")/x11_lib.sh"

managed() { xprop -id "$win" WM_STATE 2>/dev/null | grep -q 'window state'; }
for delay in 0 0.005 0.01 0.015 0.02 0.03; do
  start_xvfb
  run_app -geometry 300x300+40+30
  sleep "$delay"
  start_openbox
  find_app_window
  wait_for 10 is_mapped || fail "openbox $delay s after the program: never mapped"
  wait_for 5 managed || fail "openbox $delay s after the program: not managed"
  wait_for 5 is_shaped || fail "openbox $delay s after the program: nothing drawn"
  kill "$app_pid" "$wm_pid" "$xvfb_pid"
  wait "$app_pid" "$wm_pid" "$xvfb_pid" 2>/dev/null || true
  app_pid= xvfb_pid=
done
