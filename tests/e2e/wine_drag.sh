#!/usr/bin/env bash
# A left-button drag moves the window by the distance dragged; moving the
# mouse without the button does not.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
start_app -geometry 400x300+100+50
# Without the outline the whole window takes the clicks.
press s
wait_for 5 is_unshaped || fail "shape not removed"
read -r x0 y0 w h < <(geometry)
[[ "$x0 $y0 $w $h" == "100 50 400 300" ]] || fail "window at $x0 $y0 ${w}x$h"

xdotool mousemove $((x0 + 200)) $((y0 + 150))
sleep 0.2
xdotool mousemove_relative -- 30 20
sleep 0.3
[[ $(geometry) == "100 50 400 300" ]] || fail "moving without the button moved the window"

# The cursor position is read when the button message is handled: give the
# program a moment before moving on.
xdotool mousedown 1
sleep 0.3
for _ in 1 2 3 4; do
  xdotool mousemove_relative -- 10 5
  sleep 0.05
done
sleep 0.3
xdotool mouseup 1
moved() { [[ $(geometry) == "140 70 400 300" ]]; }
wait_for 5 moved || fail "window at $(geometry) after a drag of +40 +20"

# After the release, moving the mouse leaves the window where it is.
xdotool mousemove_relative -- 25 25
sleep 0.3
moved || fail "window followed the mouse after the button was released"
