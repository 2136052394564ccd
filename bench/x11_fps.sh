#!/usr/bin/env bash
# Measures the running Linux program under Xvfb: frames per second with the
# outline on and off, the split of a frame into its steps, the same drawn
# composed under compositing managers with the compositor's CPU time, the
# peak resident memory, and the resident memory after 100 and after 10,000
# frames.
#
# Usage: bench/x11_fps.sh [SECONDS [SIZES [MODES [COMPOSITORS]]]]
#   SECONDS per segment (default 6), SIZES (default "600 1200"),
#   MODES (default "1 2 3"), COMPOSITORS (default "xcompmgr picom picom-glx",
#   "none" for none); the memory run is part of the default only.
#
# It builds the measurement variants of the program (build/stats-MODE, see
# bench/x11_frame_stats.h for the modes) and runs each at 600x600 and
# 1200x1200: SECONDS with the outline on, then S and SECONDS with it off.
# Composed runs use mode 1 with the compositor started first; there the
# frame's resolve and alpha read-back come before the swap and count in
# draw+swap. Step times are medians and means in milliseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-6}
sizes=${2:-600 1200}
modes=${3:-1 2 3}
compositors=${4:-xcompmgr picom picom-glx}
[[ $compositors == none ]] && compositors=
. bench/bench_lib.sh

for mode in 1 2 3; do
  cmake -S . -B "build/stats-$mode" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTARNWISP_UNPACED=ON -DTARNWISP_FRAME_STATS="$mode" >/dev/null
  cmake --build "build/stats-$mode" -j"$(nproc)" --target tarnwisp >/dev/null
done

xvfb_start "$work" 1600x1400x24 || exit 1

# start_cm NAME: a compositing manager on the display, given a second.
start_cm() {
  case "$1" in
    xcompmgr) xcompmgr -c 2>/dev/null & ;;
    picom) picom --config /dev/null --shadow 2>/dev/null & ;;
    picom-glx) picom --config /dev/null --shadow --backend glx 2>/dev/null & ;;
  esac
  cm_pid=$!
  sleep 1
}

# run MODE SIZE [COMPOSITOR]: one run, outline on then off; prints the
# program's report, and the CPU time of the compositor and of the X server
# (where XRender compositing runs) while the outline is on.
run() {
  [[ -z "${3:-}" ]] || start_cm "$3"
  "$root/build/stats-$1/src/tarnwisp" -geometry "$2x$2+0+0" >/dev/null 2>"$work/err" &
  app_pid=$!
  local win t0 t1 x0 x1
  win=$(timeout 10 xdotool search --sync --name '^tarnwisp$' | head -n1)
  sleep 1
  [[ -z "$cm_pid" ]] || { t0=$(cpu_ticks "$cm_pid") && x0=$(cpu_ticks "$xvfb_pid"); }
  sleep "$secs"
  [[ -z "$cm_pid" ]] || { t1=$(cpu_ticks "$cm_pid") && x1=$(cpu_ticks "$xvfb_pid"); }
  xdotool windowfocus --sync "$win" key s
  sleep "$secs"
  xdotool key Escape
  wait "$app_pid"
  app_pid=
  grep '^stats: ' "$work/err"
  summarize "$1" "$2" <"$work/err"
  if [[ -n "$cm_pid" ]]; then
    local per=$(($(getconf CLK_TCK) * secs))
    echo "compositor $3: $(((t1 - t0) * 100 / per))% of a CPU, X server $(((x1 - x0) * 100 / per))%, with the outline on"
    kill "$cm_pid"
    wait "$cm_pid" 2>/dev/null || true
    cm_pid=
  fi
}

# The shape step (read-back, scan, send) against the whole frame, from the
# medians, and what switching the outline on costs in frames per second.
summarize() {
  awk -F'|' -v mode="$1" -v size="$2" '
    /^stats: shape (on|off)/ {
      split($1, h, " ")
      on = h[3] == "on"
      fps[on] = h[9]
      for (i = 2; i <= NF; i++) { split($i, f, " "); med[on, f[1]] = f[2] }
    }
    END {
      step = med[1, "read-back"] + med[1, "scan"] + med[1, "shape-send"]
      printf "summary %sx%s mode %s: fps on %.1f off %.1f (outline costs %.1f%% of the frame rate);", size, size, mode, fps[1], fps[0], 100 * (1 - fps[1] / fps[0])
      printf " shape step %.2f ms of a %.2f ms frame = %.1f%%\n", step, med[1, "frame"], 100 * step / med[1, "frame"]
    }'
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
echo "GL: Mesa $(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n1) (llvmpipe), Xvfb $(dpkg-query -W -f='${Version}\n' xvfb 2>/dev/null | head -n1)"
for size in $sizes; do
  for mode in $modes; do
    echo "== ${size}x$size, mode $mode"
    run "$mode" "$size"
  done
done

for size in $sizes; do
  for cm in $compositors; do
    echo "== ${size}x$size, composed under $cm, mode 1"
    run 1 "$size" "$cm"
  done
done

[[ $# -le 1 ]] || exit 0
echo "== memory: 600x600, mode 1, 10,000 frames"
"$root/build/stats-1/src/tarnwisp" -geometry 600x600+0+0 >/dev/null 2>"$work/err" &
app_pid=$!
for ((n = 0; n < 6000; n++)); do
  grep -q 'frame 10000 ' "$work/err" && break
  sleep 0.1
done
win=$(xdotool search --name '^tarnwisp$' | head -n1)
xdotool windowfocus --sync "$win" key Escape
wait "$app_pid"
app_pid=
grep -E '^stats: (frame|mode)' "$work/err"
