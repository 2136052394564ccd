#!/usr/bin/env bash
# Escape and Q each end the program with status 0 within a second.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
for key in Escape q; do
  start_app
  wait_for 5 is_shaped || fail "program not running its frames"
  focus_app
  xdotool key "$key"
  app_wait 1
  [[ "$status" == 0 ]] || fail "$key: status $status"
  if xdotool search --name '^tarnwisp$' >/dev/null 2>&1; then
    fail "$key: window still there"
  fi
  timeout 20 wineserver -w || true
done
