#!/usr/bin/env bash
# -geometry sizes the window and, with a position, places it.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
while read -r arg want; do
  start_app -geometry "$arg"
  placed() { got=$(geometry) && [[ "$got" == $want ]]; }
  wait_for 5 placed || fail "-geometry $arg: window at $got, wanted $want"
  press Escape
  app_wait 5
  [[ "$status" == 0 ]] || fail "-geometry $arg: status $status"
  timeout 20 wineserver -w || true
done <<'CASES'
800x600+100+50 100 50 800 600
320x240+0+0 0 0 320 240
320x240 * * 320 240
CASES
