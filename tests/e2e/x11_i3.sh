#!/usr/bin/env bash
# Under i3, a tiling window manager on X: the window floats at the size it
# asked for, without border or title bar, cut to its outline (no compositor
# runs), and a drag moves it by the pointer's distance.
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop i3
start_app -geometry 600x600+200+100
node() { i3-msg -t get_tree | jq -c '.. | objects | select(.window_properties?.class? == "tarnwisp")'; }
floating() { [[ $(node | jq -r .floating) == *_on ]]; }
wait_for 5 floating || fail "not floating: $(node)"
# i3 shifts it by the border and title bar it would have drawn.
read -r _ _ w h < <(geometry)
read -r border deco < <(node | jq -r '"\(.border) \(.deco_rect.height)"')
echo "i3: ${w}x$h, border $border, title bar $deco px"
((w == 600 && h == 600)) || fail "floating at ${w}x$h, not 600x600"
[[ $border == none && $deco == 0 ]] || fail "border $border, title bar $deco px"
wait_for 5 is_shaped || fail "no shape"

# A drag from a ball, through i3, by +40,+25.
read -r x y _ _ < <(geometry)
read -r bx by < <(on_ball)
xdotool mousemove $((x + bx)) $((y + by)) mousedown 1
move_by_40_25
xdotool mouseup 1
at() { [[ $(geometry) == "$((x + 40)) $((y + 25)) 600 600" ]]; }
wait_for 5 at || fail "drag by +40,+25 from $x,$y left the window at $(geometry)"
app_running || fail "program ended"
