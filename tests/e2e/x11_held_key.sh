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
xdotool keydown s
wait_for 5 is_unshaped || fail "pressing S did not clear the shape"
# Each repeated key-down toggles: the shape goes and comes back over and
# over, however slowly the frames come (counted by the server, not sampled).
changes=$("$XPROBE" count-shapes "$win" 2)
xdotool keyup s
echo "while S was held: $changes shape changes"
((changes >= 2)) || fail "holding S did not repeat the toggle"
app_running || fail "program ended"
