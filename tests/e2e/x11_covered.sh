#!/usr/bin/env bash
# A window covered by another draws nothing until it shows again. The server
# reports covering only for windows it does not compose itself, and it
# composes the program's 32-bit window wherever it offers one: this server
# has no Composite extension, so the program takes a 24-bit visual.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb 1280x1024x24 -extension Composite
start_app -geometry 300x300+100+100
wait_for 5 is_shaped || fail "no shape"
sleep 1 # past the first frames, which find out that the swaps do not wait

at_display_rate "$(frame_count)" "shown"
nothing_drawn "$(frame_count cover)" "covered"
at_display_rate "$(frame_count)" "uncovered"
quit_app
