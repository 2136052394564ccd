#!/usr/bin/env bash
# The X11 program through the Xwayland of a Wayland desktop
# (x11_xwayland.sh TARNWISP XPROBE DESKTOP: mutter or kwin, nested on
# Xvfb). Their window managers let motion and the release reach the client
# during a move they make: a drag from the window moves it by the
# pointer's distance, the first time and the next, and S and Escape work.
# After a move of its own, mutter keeps the next press from the client
# (passing on its motion and release): that drag leaves the window where
# it is, and the one after moves it again. Only kwin runs in the suite:
# mutter 43 leaves the program's window unmapped in some starts, whatever
# map requests it gets.
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop "$3"
# A nested desktop on a busy machine can take its time over a new window.
run_app -geometry 400x400+200+150
find_app_window 30
wait_for 30 is_mapped || fail "window never mapped: $(xprop -id "$win" WM_STATE 2>&1)"
at() { [[ $(geometry) == "$1" ]]; }
wait_for 10 at "200 150 400 400" || fail "window at $(geometry), not where it asked"
# The compositor follows the Xvfb's pointer by steps clamped to its output:
# from the corner, both pointers are at one place.
pointer() { DISPLAY=$shot_display xdotool "$@"; }
pointer mousemove 0 0 sleep 0.2 mousemove 400 350 sleep 0.3
# The whole rectangle takes the button, wherever the balls are.
keys() { DISPLAY=$shot_display xdotool key "$@"; }
keys s
wait_for 5 is_unshaped || fail "S did not reach the window"

drag() {
  pointer mousedown 1
  sleep 0.3
  local i
  for ((i = 0; i < 5; i++)); do
    pointer mousemove_relative -- 8 5
    sleep 0.05
  done
  sleep 0.3
  pointer mouseup 1
}
drag
wait_for 5 at "240 175 400 400" || fail "first drag by +40,+25 left the window at $(geometry)"
sleep 0.5
at "240 175 400 400" || fail "after the first drag the window went on to $(geometry)"
drag
if [[ $3 == mutter ]]; then
  sleep 1
  at "240 175 400 400" || fail "the drag whose press mutter kept moved the window to $(geometry)"
  drag
fi
wait_for 5 at "280 200 400 400" || fail "second drag by +40,+25 left the window at $(geometry)"
sleep 0.5
at "280 200 400 400" || fail "after the second drag the window went on to $(geometry)"

keys Escape
app_wait 10
[[ $status == 0 ]] || fail "status $status after Escape"
