#!/usr/bin/env bash
# On a composed desktop (x11_composed.sh TARNWISP XPROBE DESKTOP, see
# desktop_lib.sh): over a burst of screenshots of the window and 40 pixels
# around it, no pixel of the clear colour shows, nothing farther than 24
# pixels from the balls is changed (no rectangle, no shadow, no streaks) and
# the balls' edges blend into the desktop; the window's bounding shape stays
# whole and the drawn outline is its input shape, so a click beside the balls
# reaches the window below; S shows the whole rectangle, S again the balls.
# Under weston, whose window manager draws a rim around the window, the
# pictures leave the area around the window out, and a drag from a ball
# moves the window by the pointer's distance. One picture is kept as
# x11_composed_DESKTOP.png in the working directory.
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop "$3"
margin=40
[[ $desktop == weston ]] && margin=0

# The pointer and keyboard of the desktop: under weston those of the server
# its output window is on, which it follows by relative steps clamped to the
# output; a move to the corner first brings both pointers together.
pointer() {
  if [[ $desktop == weston ]]; then
    DISPLAY=$shot_display xdotool mousemove 0 0 sleep 0.1 "$@"
  else
    xdotool "$@"
  fi
}
keys() { DISPLAY=${shot_display:-$DISPLAY} xdotool key "$@"; }

grey_map "$work/grey.tga"
start_app -geometry 600x600+200+100 "$work/grey.tga"
wait_for 10 input_cut || fail "no input shape on a composed desktop: $("$XPROBE" ishape "$win")"
# The window with alpha says so.
[[ $(text out) == "got pixel format: 32 bpp (r8 g8 b8 a8), 24 zbuffer, 8 stencil" ]] ||
  fail "pixel format line '$(text out)' for the window with alpha"
is_unshaped || fail "bounding shape cut on a composed desktop: $("$XPROBE" shape "$win")"
pointer mousemove 0 0 # weston draws the pointer into its output: out of the pictures with it
sleep 0.5

burst() {
  check_burst "x11_composed_$desktop" "$work/shot.ppm" look_around "$margin" "$work/shot.ppm"
}
burst
convert "$work/shot.ppm" "x11_composed_$desktop.png"

# A click beside the balls reaches the window below; one on a ball does not.
# (Xwayland 22 does not pass the input shape on to the Wayland compositor,
# which gives the whole rectangle's clicks to the window, and weston keeps
# new windows on top: there a click on a ball only gives the focus.)
read -r wx wy ww wh < <(geometry)
if [[ $desktop != weston ]]; then
  "$XPROBE" catch "$wx" "$wy" "$ww" "$wh" "$desk_colour" >"$work/catch" &
  catch_pid=$!
  desk_pids+=($catch_pid)
  wait_for 5 grep -q ready "$work/catch" || fail "no window below"
  pointer mousemove $((wx + 5)) $((wy + 5)) click 1
  wait_for 5 grep -q press "$work/catch" || fail "a click beside the balls did not pass through"
fi
read -r bx by < <(on_ball)
pointer mousemove $((wx + bx)) $((wy + by)) click 1 mousemove 0 0
if [[ $desktop != weston ]]; then
  sleep 0.5
  (($(grep -c press "$work/catch") == 1)) || fail "a click on a ball reached the window below"
  kill "$catch_pid" # the next pictures are of the desktop alone again
fi

keys s
full() { ! input_cut && is_unshaped; }
wait_for 5 full || fail "S did not give back the whole window: $("$XPROBE" ishape "$win")"
sleep 0.3
read -r _ ball _ clear _ blend _ far _ changed < <(look_around 0)
echo "outline off: ball $ball clear $clear changed $changed of $((ww * wh))"
((changed == ww * wh && clear > ww * wh / 2)) || fail "the whole rectangle does not show with S"
keys s
wait_for 5 input_cut || fail "S again did not bring the outline back"
sleep 0.3
burst

if [[ $desktop == weston ]]; then
  # A drag from a ball by +40,+25, in small steps. The balls move on between
  # the outline read and the press: in a slow build the press may miss
  # them, reach the desktop and move nothing; then a new ball, and again.
  at() { [[ $(geometry) == "$1 $2 $ww $wh" ]]; }
  for ((try = 1; try <= 3; try++)); do
    read -r bx by < <(on_ball)
    pointer mousemove $((wx + bx)) $((wy + by)) mousedown 1
    # A hand holds the button longer than the program takes to hand the
    # move to the window manager, even in a slow build on a loaded machine.
    sleep 0.5
    DISPLAY=$shot_display move_by_40_25
    DISPLAY=$shot_display xdotool mouseup 1
    wait_for 5 at $((wx + 40)) $((wy + 25)) && break
    at "$wx" "$wy" || fail "drag by +40,+25 from $wx,$wy left the window at $(geometry)"
  done
  at $((wx + 40)) $((wy + 25)) || fail "three drags from a ball missed it"
fi
app_running || fail "program ended"
