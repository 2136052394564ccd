#!/usr/bin/env bash
# The program natively on a Wayland compositor (wl_desktop.sh TARNWISP
# XPROBE WLPROBE DESKTOP, see wl_lib.sh), with no X display at all: its
# window is the size asked for (the position is the compositor's); over a
# burst of pictures of the window and 40 pixels around it the balls show,
# blended into the desktop at their edges, and nothing else (no clear
# colour, no rectangle, no shadow, no decorations); S shows the whole
# rectangle and S again the balls; a drag from a ball moves the window by
# the pointer's distance; a click on a ball does not reach the window below
# and a click beside the balls does; Escape quits with status 0. One
# picture is kept as wl_desktop_DESKTOP.png in the working directory.
. "$(dirname "$0")/wl_lib.sh"

start_wl_desktop "$4"
margin=40

# The window below: on the whole output, of the desktop's colour, so that it
# is the desktop of the pictures too.
"${wl_env[@]}" "$WLPROBE" catch "$desk_colour" >"$work/catch" 2>&1 &
catch_pid=$!
desk_pids+=($catch_pid)
wait_for 10 grep -q ready "$work/catch" || fail "the window below did not show: $(cat "$work/catch")"

grey_map "$work/grey.tga"
run_app -geometry 600x600+200+100 "$work/grey.tga"
wait_for 10 has_pixel_format_line || fail "the program did not start"
[[ -z $(text err) ]] || fail "the program complained: $(text err)"
pointer_to 0 0 # nested compositors draw the pointer into the output: out of the pictures
wait_app_window
focus_wl_app

# The rectangle: the size asked for, undecorated.
key s
wait_for 5 window_rect >/dev/null || fail "S did not show the window's rectangle"
sleep 0.3
read -r wx wy ww wh < <(window_rect)
echo "window at $wx,$wy, ${ww}x$wh"
((ww == 600 && wh == 600)) || fail "the window is ${ww}x$wh, not 600x600"
if [[ $desktop == sway ]]; then
  [[ $(sway_node | jq -r .type) == floating_con ]] || fail "not floating: $(sway_node)"
  [[ $(sway_rect) == "$wx $wy $ww $wh" ]] || fail "sway has it at $(sway_rect)"
fi
read -r _ ball _ clear _ blend _ far _ changed < <(look_at "$wx" "$wy" "$ww" "$wh")
echo "outline off: ball $ball clear $clear changed $changed of $((ww * wh))"
((changed == ww * wh && clear > ww * wh / 2)) || fail "the whole rectangle does not show with S"
key s

around_window() { look_at $((wx - margin)) $((wy - margin)) $((ww + 2 * margin)) $((wh + 2 * margin)); }
burst() { check_burst "wl_desktop_$desktop" "$work/look.ppm" around_window; }
sleep 0.3
burst
convert "$work/look.ppm" "wl_desktop_$desktop.png"

# A drag from a ball by +40,+25.
read -r bx by < <(ball_at "$wx" "$wy" "$ww" "$wh")
pointer_drag_by_40_25 "$bx" "$by"
pointer_to 0 0
key s
moved() { [[ $(window_rect) == "$((wx + 40)) $((wy + 25)) $ww $wh" ]]; }
wait_for 5 moved || fail "drag by +40,+25 from $wx,$wy left the window at $(window_rect)"
[[ $desktop != sway || $(sway_rect) == "$((wx + 40)) $((wy + 25)) $ww $wh" ]] ||
  fail "sway has it at $(sway_rect) after the drag"
key s
wx=$((wx + 40)) wy=$((wy + 25))
sleep 0.3
burst

# A click on a ball stays with the program; one beside the balls (a corner
# of the window) reaches the window below, which the compositor may then
# raise. sway 1.7 gives a floating window every click within its rectangle
# whatever its input region (sway issues 6341 and 6935, mended in 1.10):
# there wl_pacing.sh sees the pointer leave the program's window beside
# the balls instead.
read -r bx by < <(ball_at "$wx" "$wy" "$ww" "$wh")
click_at "$bx" "$by"
sleep 0.5
presses() { grep -c press "$work/catch" || true; }
(($(presses) == 0)) || fail "a click on a ball reached the window below"
if [[ $desktop != sway ]]; then
  click_at $((wx + 5)) $((wy + 5))
  wait_for 5 grep -q press "$work/catch" || fail "a click beside the balls did not pass through"
fi
kill "$catch_pid"
wait "$catch_pid" 2>/dev/null || true

# The keyboard back to the program, by a click on a ball, once the window
# below has gone (compositors may fade it out). The balls move on between
# the picture and the click: on a slow build the click may miss them, and
# the keyboard then stays away; a click on a ball of a new picture, and
# Escape again.
wait_for 5 ball_at "$wx" "$wy" "$ww" "$wh" >/dev/null 2>&1 || fail "the balls did not show again"
for ((try = 1; try <= 3; try++)); do
  read -r bx by < <(ball_at "$wx" "$wy" "$ww" "$wh")
  click_at "$bx" "$by"
  pointer_to 0 0
  app_running || fail "the program ended"
  key Escape
  app_wait 5
  [[ $status == timeout ]] || break
done
[[ "$status" == 0 ]] || fail "Escape: status $status"
[[ -z $(text err) ]] || fail "the program complained: $(text err)"
