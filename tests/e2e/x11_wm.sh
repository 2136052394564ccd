#!/usr/bin/env bash
# Under a real window manager (openbox): the window is managed but has no
# decorations, sits where -geometry asked, gets the keyboard focus, follows
# a drag exactly, and the manager's close command ends it with status 0.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_openbox

start_app -geometry 400x400+150+100
at() { [[ $(geometry) == "$1" ]]; }
wait_for 5 at "150 100 400 400" || fail "window at $(geometry), expected 150 100 400 400"
framed() { xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '='; }
wait_for 5 framed || fail "the manager did not take the window"
xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0' ||
  fail "decorated: $(xprop -id "$win" _NET_FRAME_EXTENTS)"

has_focus() { [[ $(xdotool getwindowfocus) == "$win" ]]; }
wait_for 5 has_focus || fail "the manager did not give the window the focus"
wait_for 5 is_shaped || fail "no shape"
xdotool key s
wait_for 5 is_unshaped || fail "S did not reach the window"

xdotool mousemove 350 300 mousedown 1
move_by_40_25
xdotool mouseup 1
wait_for 5 at "190 125 400 400" || fail "drag by +40,+25 left the window at $(geometry)"

xdotool key alt+F4
app_wait 10
[[ $status == 0 ]] || fail "status $status after the close command"
