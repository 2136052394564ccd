#!/usr/bin/env bash
# Under a real window manager (openbox) on Xvfb, whose software renderer's
# swaps never wait and whose screen has no known refresh rate (60 Hz): the
# program draws 60 frames a second, none while minimised or on another
# workspace, and draws again at that rate as soon as it can be seen. (Fully
# covered: x11_covered.sh.)
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_openbox

start_app -geometry 300x300+100+100
wait_for 5 is_shaped || fail "no shape"
sleep 1 # past the first frames, which find out that the swaps do not wait

at_display_rate "shown"

xdotool windowminimize --sync "$win"
sleep 0.5 # a frame under way when the manager unmapped it may still land
nothing_drawn "$(frame_count)" "minimised"
app_running || fail "the program ended while minimised"

xdotool windowactivate --sync "$win"
wait_for 5 is_mapped || fail "not mapped again after restoring"
at_display_rate "restored"

xdotool set_num_desktops 2
xdotool set_desktop 1
sleep 0.5
nothing_drawn "$(frame_count)" "on another workspace"
xdotool set_desktop 0
at_display_rate "back on its workspace"

# A manager may mark a minimised window hidden and leave it mapped (to show
# its picture in a task switcher, say); openbox leaves the state as set here.
xprop -id "$win" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
sleep 0.5
is_mapped || fail "the window is no longer mapped"
nothing_drawn "$(frame_count)" "marked hidden"
xprop -id "$win" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_FOCUSED
at_display_rate "no longer hidden"

quit_app
