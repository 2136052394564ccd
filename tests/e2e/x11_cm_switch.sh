#!/usr/bin/env bash
# A compositing manager that starts after the program and stops again: the
# window follows from the cut bounding shape to the composed picture (whole
# bounding shape, cut input shape, no rectangle or shadow) and back.
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/desktop_lib.sh"

start_desktop openbox
grey_map "$work/grey.tga"
start_app -geometry 600x600+200+100 "$work/grey.tga"
input_cut() { [[ $("$XPROBE" ishape "$win" | cut -d' ' -f2) == 1 ]]; }
composed() { is_unshaped && input_cut; }
plain() { is_shaped && ! input_cut; }
for round in 1 2; do
  wait_for 5 plain || fail "round $round, no compositor: $("$XPROBE" shape "$win")"
  start_cm xcompmgr
  wait_for 5 composed || fail "round $round, xcompmgr: $("$XPROBE" shape "$win")"
  sleep 0.5
  read -r _ ball _ clear _ blend _ far _ changed < <(look_around 40)
  echo "round $round, xcompmgr: ball $ball clear $clear blend $blend far $far"
  ((ball > 5000 && clear == 0 && far == 0)) || fail "round $round: not composed cleanly"
  stop_cm
done
wait_for 5 plain || fail "after the compositor stopped: $("$XPROBE" shape "$win")"
app_running || fail "program ended"
