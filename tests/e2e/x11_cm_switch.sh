#!/usr/bin/env bash
# A compositing manager that starts after the program and stops again: the
# window follows from a 24-bit visual with the cut bounding shape to a 32-bit
# one drawn composed (whole bounding shape, cut input shape, no rectangle or
# shadow) and back. A window keeps its visual for good, so each change makes
# a new window in the old one's place: the test finds it anew each time, and
# the program holds one window and one colormap throughout.
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop openbox
grey_map "$work/grey.tga"
start_app -geometry 600x600+200+100 "$work/grey.tga"
place="200 100 600 600" # openbox puts an undecorated window where it asks

# find_win: the program's one window, mapped, into $win.
find_win() {
  local ids
  ids=$(xdotool search --classname '^tarnwisp$') && [[ $(wc -l <<<"$ids") == 1 ]] || return 1
  win=$ids
  is_mapped
}
depth() { xwininfo -id "$win" | awk '/Depth:/ { print $2 }'; }
composed() { find_win && [[ $(depth) == 32 ]] && is_unshaped && input_cut; }
plain() { find_win && [[ $(depth) == 24 ]] && is_shaped && ! input_cut; }
outline_off() { find_win && [[ $(depth) == 32 ]] && is_unshaped && ! input_cut; }

# in_place MODE: the window is where it started, and all the program holds.
# composed_cleanly: the window and 40 px around it show balls, blended edges
# and the desktop, and nothing of the clear colour or farther from the balls.
composed_cleanly() {
  local ball clear far
  look=$(look_around 40 "$work/composed.ppm")
  read -r _ ball _ clear _ _ _ far _ <<<"$look"
  ((ball > 5000 && clear == 0 && far == 0))
}
at_place() { [[ $(geometry) == "$place" ]]; }
in_place() {
  wait_for 5 at_place || fail "$1: window at $(geometry), not $place"
  local held
  held=$("$XPROBE" resources "$win")
  [[ $held == "windows 1 colormaps 1" ]] || fail "$1: the program holds $held"
}

for round in 1 2; do
  wait_for 5 plain || fail "round $round, no compositor: depth $(depth), $("$XPROBE" shape "$win")"
  in_place "round $round, no compositor"
  start_cm xcompmgr
  wait_for 5 composed || fail "round $round, xcompmgr: depth $(depth), $("$XPROBE" shape "$win")"
  in_place "round $round, xcompmgr"
  # xcompmgr drops the rectangle's shadow once it has seen the window's
  # one-row resize, which a loaded machine may take a moment to get to.
  wait_for 5 composed_cleanly || fail "round $round: not composed cleanly: $look"
  echo "round $round, xcompmgr: $look"
  stop_cm
done
wait_for 5 plain || fail "after the compositor stopped: depth $(depth), $("$XPROBE" shape "$win")"

# The outline's state goes over to the new window. A drag under way when the
# compositor starts ends first, in the old window (with the outline off the
# whole rectangle takes the button).
press s
wait_for 5 is_unshaped || fail "S: still shaped"
read -r x y _ < <(geometry)
xdotool mousemove $((x + 300)) $((y + 300)) mousedown 1
sleep 0.3
start_cm xcompmgr
sleep 0.5
[[ $(depth) == 24 ]] || fail "the window changed during a drag"
move_by_40_25
sleep 0.3
xdotool mouseup 1
wait_for 5 outline_off || fail "outline off, xcompmgr: depth $(depth), $("$XPROBE" ishape "$win")"
place="$((x + 40)) $((y + 25)) 600 600"
in_place "after the drag"
press s
wait_for 5 composed || fail "S again, xcompmgr: $("$XPROBE" ishape "$win")"
stop_cm
wait_for 5 plain || fail "at the end: depth $(depth), $("$XPROBE" shape "$win")"
in_place "at the end"

# A 24-bit window is not composed by the server, which reports it covered.
nothing_drawn "$(frame_count cover)" "covered"
read -r _ frames _ < <(frame_count)
((frames > 0)) || fail "uncovered: nothing drawn"
app_running || fail "program ended"
