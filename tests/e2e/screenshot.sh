#!/usr/bin/env bash
# A screenshot, taken in one server grab together with the window's shape,
# shows the balls inside the shape and the root's colour everywhere else in
# the window's rectangle; with the outline off the whole rectangle is the
# window's. The picture is kept as x11_screenshot.png or wine_screenshot.png
# in the working directory.
. "$(dirname "$0")/program_lib.sh"

root_colour=ff00ff # nothing the balls reflect is pure magenta
# A frame is presented before its shape is set, so the picture is clipped to
# the previous frame's shape: the balls' leading edges show the root until
# the next frame. Allowed for generously on X, where slow (sanitizer)
# builds draw slowly.
min_drawn=$([[ $platform == x11 ]] && echo 90 || echo 97)
start_xvfb
"$XPROBE" rootbg "$root_colour"
start_app -geometry 600x600+200+100
wait_for 5 is_shaped || fail "no shape"
sleep 0.5
check_shot "${platform}_screenshot.png" "$root_colour" "$min_drawn"

press s
wait_for 5 is_unshaped || fail "shape not cleared"
sleep 0.3
read -r _ inside _ fg _ outside _ bg < <("$XPROBE" shot "$win" "$work/shot.ppm" "$root_colour")
((inside == 600 * 600 && fg == inside)) || fail "unshaped window shows the root ($fg of $inside)"
