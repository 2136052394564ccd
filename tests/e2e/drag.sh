#!/usr/bin/env bash
# A left-button drag moves the window by exactly the pointer's travel, made
# up of several motions; moving the pointer without the button does not,
# and neither does a drag with another button. The pointer stays the
# window's while the button is held, so a drag may leave the window.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
start_app -geometry 400x400+200+150
at() { [[ $(geometry) == "$1" ]]; }
# With the outline off the whole rectangle takes the button, wherever the
# balls are at the moment.
press s
wait_for 5 is_unshaped || fail "shape not cleared"
at "200 150 400 400" || fail "window at $(geometry)"

xdotool mousemove 400 350
sleep 0.2
xdotool mousemove_relative -- 7 3 mousemove_relative -- -7 -3
sleep 0.3
at "200 150 400 400" || fail "plain motion moved the window to $(geometry)"

xdotool mousedown 3 mousemove_relative 30 30 mouseup 3
sleep 0.3
at "200 150 400 400" || fail "a right-button drag moved the window to $(geometry)"

# The Windows program reads the cursor when it handles the button message:
# give it a moment before moving on.
xdotool mousedown 1
sleep 0.3
move_by_40_25
sleep 0.3
xdotool mouseup 1
wait_for 5 at "240 175 400 400" || fail "drag by +40,+25 left the window at $(geometry)"

# After the release, motion no longer drags.
xdotool mousemove_relative -- 15 15
sleep 0.3
at "240 175 400 400" || fail "motion after the release moved the window to $(geometry)"

xdotool mousemove 440 375 mousedown 1
sleep 0.3
xdotool mousemove_relative -- -300 -100
xdotool mousemove_relative -- 50 20
sleep 0.3
xdotool mouseup 1
wait_for 5 at "-10 95 400 400" || fail "drag past the window's edge left it at $(geometry)"
