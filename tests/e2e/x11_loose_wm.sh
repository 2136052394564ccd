#!/usr/bin/env bash
# Under a window manager that moves the window on _NET_WM_MOVERESIZE but
# leaves the pointer ungrabbed, so that motion and the release still reach
# the program (as under some Wayland compositors' X window managers): the
# manager alone moves the window, by the pointer's travel, on the first
# drag and on later ones.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
"$XPROBE" loose-wm &
wm_pid=$!
lists_move() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_MOVERESIZE; }
wait_for 5 lists_move || fail "the test's window manager did not start"

start_app -geometry 400x400+200+150
at() { [[ $(geometry) == "$1" ]]; }
press s
wait_for 5 is_unshaped || fail "shape not cleared"

drag_from() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.3
  move_by_40_25
  sleep 0.3
  xdotool mouseup 1
}
drag_from 400 350
wait_for 5 at "240 175 400 400" || fail "first drag by +40,+25 left the window at $(geometry)"
sleep 0.5
at "240 175 400 400" || fail "after the first drag the window went on to $(geometry)"
drag_from 440 375
wait_for 5 at "280 200 400 400" || fail "second drag by +40,+25 left the window at $(geometry)"
sleep 0.5
at "280 200 400 400" || fail "after the second drag the window went on to $(geometry)"
kill "$wm_pid"
