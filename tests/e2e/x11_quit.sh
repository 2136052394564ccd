#!/usr/bin/env bash
# Each way of ending the program ends it with status 0 and the teardown:
# the quit keys (F2 carries the virtual-key code of a lower-case q), the
# window manager's close request, and the window destroyed from outside.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
for way in Escape q Q F2 close destroy; do
  start_app
  focus_app
  wait_for 5 is_shaped || fail "$way: no shape"
  case "$way" in
    close) "$XPROBE" close "$win" ;;
    destroy) xdotool windowclose "$win" ;;
    *) xdotool key "$way" ;;
  esac
  app_wait 10
  [[ "$status" == 0 ]] || fail "$way: status $status"
  grep -q '^got pixel format: ' "$work/out" || fail "$way: no pixel format line"
  [[ ! -s "$work/err" ]] || fail "$way: unexpected error output"
  echo "$way: status 0"
done

# Keys without a meaning leave it running.
start_app
focus_app
xdotool key a Return space F1 F3
sleep 0.5
app_running || fail "an unbound key ended the program"
