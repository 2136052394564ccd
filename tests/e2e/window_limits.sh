#!/usr/bin/env bash
# Window sizes beyond what X takes (signed 16-bit coordinates) or beyond the
# GL's largest viewport are cut to the smaller limit, and at every edge the
# program draws and reads back a frame and ends normally.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
read -r vw vh < <("$XPROBE" gl-viewport) || fail "no viewport limit from the GL"
cap() {
  local v=$1
  ((v > 32767)) && v=32767
  ((v > $2)) && v=$2
  echo "$v"
}
for geom in 1x32767 1x32768 1x32769 1x65535 1x99999999 "${vw}x600" "$((vw + 1))x600" \
  "600x$((vh + 1))" 65535x65535; do
  w=${geom%x*} h=${geom#*x}
  want="0 0 $(cap "$w" "$vw") $(cap "$h" "$vh")"
  start_app -geometry "$geom+0+0"
  placed() { got=$(geometry) && [[ "$got" == "$want" ]]; }
  wait_for 5 placed || fail "-geometry $geom: window at $got, expected $want"
  # The shape comes from the read-back of a whole frame. The 32-bit software
  # GL under Wine gives no frame for minutes in a window the size of its
  # largest viewport; there the program has only to keep running.
  if [[ $platform == wine && $geom == 65535x65535 ]]; then
    sleep 3
    app_running || fail "-geometry $geom: program ended"
  else
    wait_for 30 is_shaped || fail "-geometry $geom: no frame drawn"
  fi
  "$XPROBE" close "$win"
  app_wait 20
  [[ $status == 0 ]] || fail "-geometry $geom: status $status"
  echo "-geometry $geom: $got"
  after_app
done
