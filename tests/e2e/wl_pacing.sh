#!/usr/bin/env bash
# On sway natively (headless, one output): the program asks for frames at
# the output's rate, none while its workspace is not shown, and at that rate
# again once it is; the pointer over a ball is over the program's window,
# beside the balls it is not (the input region follows the balls); Escape
# quits with status 0. The frames are the program's wl_surface.frame
# requests, counted in its WAYLAND_DEBUG log by the stamps of its own clock.
. "$(dirname "$0")/wl_lib.sh"

start_wl_desktop sway
rate_mhz=$(swaymsg -t get_outputs | jq '.[0].current_mode.refresh')
echo "output refresh: $rate_mhz mHz"

WAYLAND_DEBUG=client run_app -geometry 300x300
wait_app_window
focus_wl_app
sleep 1
log=$work/err

# at_output_rate COUNT WHAT: the output's frames in 2 s, within 10%; in a
# slow (sanitizer) build, drawing but never faster.
at_output_rate() {
  local want=$((rate_mhz * 2 / 1000)) least
  least=$((want * 9 / 10))
  [[ -n ${TARNWISP_SLOW_BUILD:-} ]] && least=1
  (($1 >= least && $1 <= want * 11 / 10)) ||
    fail "$2: $1 frames in 2 s, expected $want within 10%"
  echo "$2: $1 frames in 2 s"
}

at_output_rate "$(frame_count "$log")" "shown"
swaymsg workspace 2 >/dev/null
sleep 0.5 # a frame under way may still land
n=$(frame_count "$log")
((n == 0)) || fail "on another workspace: $n frames in 2 s, expected none"
echo "on another workspace: no frames"
swaymsg workspace 1 >/dev/null
sleep 0.5 # sway shows the workspace again once its windows have answered
at_output_rate "$(frame_count "$log")" "back on its workspace"

# events_since STAMP PATTERN: the program's log lines after STAMP that
# match the pattern.
events_since() {
  awk -v t0="$1" -v re="$2" "$log_stamp"'
    { t = log_stamp(t0) }
    t >= t0 && $0 ~ re' "$log"
}
has_event() { [[ -n $(events_since "$@") ]]; }
read -r wx wy ww wh < <(sway_rect)
read -r bx by < <(ball_at "$wx" "$wy" "$ww" "$wh")
mark=$(clock_stamp)
pointer_to "$bx" "$by"
wait_for 5 has_event "$mark" 'wl_pointer@[0-9]+\.enter' ||
  fail "the pointer over a ball is not over the program's window"
mark=$(clock_stamp)
pointer_to $((wx + 3)) $((wy + 3))
wait_for 5 has_event "$mark" 'wl_pointer@[0-9]+\.leave' ||
  fail "the pointer beside the balls is still over the program's window"

# Each toggle off gives the window its whole input region again.
mark=$(clock_stamp)
wl_input_send "keydown s"
sleep 1.5
wl_input_send "keyup s"
sleep 0.5
offs=$(events_since "$mark" 'set_input_region\(nil\)' | wc -l)
echo "while S was held: $offs toggles off"
((offs >= 2)) || fail "holding S did not repeat the toggle"
mark=$(clock_stamp)
sleep 0.5
[[ -z $(events_since "$mark" 'set_input_region\(nil\)') ]] || fail "S toggled after its release"

key Escape
app_wait 10
[[ "$status" == 0 ]] || fail "Escape: status $status"
