#!/usr/bin/env bash
# A screenshot of the whole screen, taken in one server grab together with
# the window's shape, shows the balls inside the shape and the root window's
# own colour everywhere else in the window's rectangle. The picture is kept
# as x11_screenshot.png in the working directory.
. "$(dirname "$0")/x11_lib.sh"

root_colour=ff00ff # nothing the balls reflect is pure magenta
start_xvfb
"$XPROBE" rootbg "$root_colour"
start_app -geometry 600x600+200+100
wait_for 5 is_shaped || fail "no shape"
sleep 0.5
read -r _ inside _ fg _ outside _ bg < <("$XPROBE" shot "$win" "$work/shot.ppm" "$root_colour")
convert "$work/shot.ppm" x11_screenshot.png
echo "inside the shape: $fg of $inside pixels are drawn; outside: $bg of $outside show the root"
# A frame is presented before its shape is set, so the picture is clipped
# to the previous frame's shape: the balls' leading edges show the root
# until the next frame. Allowed for generously, as slow builds draw slowly.
((inside > 1000)) || fail "hardly anything inside the shape"
((fg * 100 >= inside * 90)) || fail "the root shows inside the shape"
((bg * 1000 >= outside * 995)) || fail "the window shows outside its shape"

# With the outline off the whole rectangle is the window's.
focus_app
xdotool key s
wait_for 5 is_unshaped || fail "shape not cleared"
sleep 0.3
read -r _ inside _ fg _ outside _ bg < <("$XPROBE" shot "$win" "$work/shot.ppm" "$root_colour")
((inside == 600 * 600 && fg == inside)) || fail "unshaped window shows the root ($fg of $inside)"
