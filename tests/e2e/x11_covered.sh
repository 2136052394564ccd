#!/usr/bin/env bash
# A window covered by another draws nothing until it shows again. The server
# reports covering only for windows it does not compose itself: without a
# compositing manager the program's window has the 24-bit visual, which a
# server with the Composite extension (as this one) leaves uncomposed.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb 1280x1024x24
start_app -geometry 300x300+100+100
wait_for 5 is_shaped || fail "no shape"
sleep 1 # past the first frames, which find out that the swaps do not wait

at_display_rate "shown"
nothing_drawn "$(frame_count cover)" "covered"
at_display_rate "uncovered"
quit_app
