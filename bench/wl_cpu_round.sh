#!/usr/bin/env bash
# One round of bench/wl_cpu.sh: the program at 600x600 on a fresh DESKTOP
# (weston or sway), natively (MODE native) or through the compositor's
# Xwayland (MODE xwayland), and after 3 s of settling the CPU over SECONDS, in percent of one core: "program P compositor C xwayland X
# host H" (H: the Xvfb that shows a nested weston's output, 0 for sway).
# Started as the end-to-end tests start their desktops, each round in its
# own namespaces.
# Usage: bench/wl_cpu_round.sh TARNWISP XPROBE WLPROBE DESKTOP MODE SECONDS
. "$(dirname "$0")/../tests/e2e/wl_lib.sh"

# User plus system time of a process so far, in clock ticks, as
# bench_lib.sh reads it.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
desktop=$4
mode=$5
secs=$6

if [[ $mode == native ]]; then
  start_wl_desktop "$desktop"
  run_app -geometry 600x600
  wait_app_window
else
  start_desktop "$desktop"
  program_cmd=(env -u WAYLAND_DISPLAY TARNWISP_PLATFORM=x11 "$TARNWISP")
  start_app -geometry 600x600+100+100
fi
compositor=${desk_pids[0]}
# The compositor's Xwayland: the one in this round's own network namespace.
xwayland=
for p in $(pgrep Xwayland || true); do
  [[ $(readlink "/proc/$p/ns/net") == "$(readlink /proc/self/ns/net)" ]] && xwayland=$p
done
host=${xvfb_pid:-}
sleep 3

ticks() { [[ -n $1 ]] && cpu_ticks "$1" || echo 0; }
read -r a0 c0 x0 h0 < <(echo "$(ticks "$app_pid") $(ticks "$compositor") $(ticks "$xwayland") $(ticks "$host")")
sleep "$secs"
read -r a1 c1 x1 h1 < <(echo "$(ticks "$app_pid") $(ticks "$compositor") $(ticks "$xwayland") $(ticks "$host")")
awk -v t="$(getconf CLK_TCK)" -v s="$secs" -v a=$((a1 - a0)) -v c=$((c1 - c0)) -v x=$((x1 - x0)) \
  -v h=$((h1 - h0)) 'function pc(v) { return 100 * v / t / s }
  BEGIN { printf "program %.1f compositor %.1f xwayland %.1f host %.1f\n", pc(a), pc(c), pc(x), pc(h) }'
