#!/usr/bin/env bash
# Each quit key ends the program with status 0 and its window (F2 carries
# the virtual-key code of a lower-case q); on X so do the window manager's
# close request and the window destroyed from outside. Keys without a
# meaning leave it running.
. "$(dirname "$0")/program_lib.sh"

ways=(Escape q Q F2)
# The Windows program must be gone within a second.
within=1
if [[ $platform == x11 ]]; then
  ways+=(close destroy)
  within=10
fi

start_xvfb
for way in "${ways[@]}"; do
  start_app
  wait_for 5 is_shaped || fail "$way: program not running its frames"
  case "$way" in
    close) "$XPROBE" close "$win" ;;
    destroy) xdotool windowclose "$win" ;;
    *) press "$way" ;;
  esac
  app_wait "$within"
  [[ "$status" == 0 ]] || fail "$way: status $status"
  has_pixel_format_line || fail "$way: no pixel format line"
  [[ -z "$(text err)" ]] || fail "$way: unexpected error output: $(text err)"
  if xdotool search --name '^tarnwisp$' >/dev/null 2>&1; then
    fail "$way: window still there"
  fi
  after_app
  echo "$way: status 0"
done

start_app
press a
xdotool key Return space F1 F3
sleep 0.5
app_running || fail "an unbound key ended the program"
quit_app
