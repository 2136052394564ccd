#!/usr/bin/env bash
# Resized from outside, with no window manager: a size that leaves the last
# outline outside the window does not make the program take itself for
# covered, and a storm of random sizes leaves it alive and drawing at the
# display's rate.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb 1280x1024x24
start_app -geometry 600x600+0+0
wait_for 5 is_shaped || fail "no shape"
at_size() { [[ $(geometry) == "0 0 $1" ]]; }

xdotool windowsize "$win" 3000 300
wait_for 5 at_size "3000 300" || fail "not resized to 3000x300: $(geometry)"
# Drawn in the middle of the wider window, the balls are off the screen.
sleep 0.5
xdotool windowsize "$win" 600 600
wait_for 5 at_size "600 600" || fail "not resized back to 600x600: $(geometry)"
sleep 0.5
at_display_rate "resized and back"

"$XPROBE" resize-storm "$win" 400 3
app_running || fail "the program ended in the storm of resizes"
xdotool windowsize "$win" 600 600
wait_for 5 at_size "600 600" || fail "not resized to 600x600 after the storm: $(geometry)"
sleep 1 # past the first frames at the new size
at_display_rate "after the storm"
quit_app
