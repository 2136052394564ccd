#!/usr/bin/env bash
# A held key toggles on its press only: its release changes nothing. With
# the server's auto-repeat on, holding S repeats key-downs, each toggling.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_app
focus_app
wait_for 5 is_shaped || fail "no shape"

"$XPROBE" autorepeat off
xdotool keydown s
wait_for 5 is_unshaped || fail "pressing S did not clear the shape"
sleep 0.3
xdotool keyup s
sleep 0.5
is_unshaped || fail "releasing S toggled the shape back"
xdotool key s
wait_for 5 is_shaped || fail "S did not bring the shape back"

"$XPROBE" autorepeat on
seen_on=0 seen_off=0
xdotool keydown s
for ((n = 0; n < 40; n++)); do
  if is_shaped; then seen_on=$((seen_on + 1)); else seen_off=$((seen_off + 1)); fi
  sleep 0.05
done
xdotool keyup s
echo "while S was held: shaped $seen_on times, unshaped $seen_off times"
((seen_on > 0 && seen_off > 0)) || fail "holding S did not repeat the toggle"
app_running || fail "program ended"
