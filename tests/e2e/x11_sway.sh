#!/usr/bin/env bash
# Under sway, a tiling compositor, through its Xwayland: the window floats
# at the size it asked for, without a title bar or border, and is drawn in
# the composed mode (input shape cut, bounding shape whole).
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop sway
start_app -geometry 600x600+200+100
node() { swaymsg -t get_tree | jq -c '.. | objects | select(.window_properties?.class? == "tarnwisp")'; }
floating() { [[ $(node | jq -r .type) == floating_con ]]; }
wait_for 5 floating || fail "not floating: $(node)"
read -r w h border < <(node | jq -r '"\(.rect.width) \(.rect.height) \(.border)"')
echo "sway: ${w}x$h, border $border"
((w == 600 && h == 600)) || fail "floating at ${w}x$h, not 600x600"
[[ $border == none || $border == csd ]] || fail "border $border"
read -r _ _ xw xh < <(geometry)
((xw == 600 && xh == 600)) || fail "X window ${xw}x$xh"
wait_for 5 input_cut || fail "no input shape under sway's Xwayland"
is_unshaped || fail "bounding shape cut under sway's Xwayland"
app_running || fail "program ended"
