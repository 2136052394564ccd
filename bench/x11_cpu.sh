#!/usr/bin/env bash
# Measures the CPU that the running Linux program and the X server take, in
# percent of one core: paced (the shipped program), minimised, and unpaced
# (built with -DTARNWISP_UNPACED=ON), at each size, under openbox on Xvfb.
# CPU is user plus system time from /proc/PID/stat over SECONDS, all of the
# process's threads (the software renderer's included).
#
# Usage: bench/x11_cpu.sh [SECONDS [SIZES [SERVER OPTIONS]]]
#   defaults: 10, "600 1200", none (words for Xvfb, such as
#   "-extension Composite").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-10}
sizes=${2:-600 1200}
server_opts=${3:-}
. bench/bench_lib.sh

for variant in paced unpaced; do
  unpaced=OFF
  [[ $variant == unpaced ]] && unpaced=ON
  cmake -S . -B "build/cpu-$variant" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTARNWISP_UNPACED=$unpaced >/dev/null
  cmake --build "build/cpu-$variant" -j"$(nproc)" --target tarnwisp >/dev/null
done

# shellcheck disable=SC2086 # the server options are words
xvfb_start "$work" 1600x1400x24 $server_opts || exit 1
openbox_start "$work" || exit 1

tck=$(getconf CLK_TCK)

# measure LABEL: CPU of the program and of the server over SECONDS, and the
# program's split between its main thread and the renderer's threads.
measure() {
  local a0 m0 x0 a1 m1 x1
  a0=$(cpu_ticks "$app_pid")
  m0=$(cpu_ticks "$app_pid/task/$app_pid")
  x0=$(cpu_ticks "$xvfb_pid")
  sleep "$secs"
  a1=$(cpu_ticks "$app_pid")
  m1=$(cpu_ticks "$app_pid/task/$app_pid")
  x1=$(cpu_ticks "$xvfb_pid")
  awk -v l="$1" -v a=$((a1 - a0)) -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v t="$tck" -v s="$secs" '
    function pc(v) { return 100 * v / t / s }
    BEGIN { printf "%-22s program %6.1f %% (main thread %5.1f, renderer threads %5.1f)  X server %5.1f %%\n",
                   l, pc(a), pc(m), pc(a - m), pc(x) }'
}

# start VARIANT SIZE: starts the program and waits for its window ($win).
start() {
  "$root/build/cpu-$1/src/tarnwisp" -geometry "$2x$2+0+0" >/dev/null 2>"$work/err" &
  app_pid=$!
  win=$(timeout 10 xdotool search --sync --name '^tarnwisp$' | head -n1)
  sleep 2
}

stop() {
  kill "$app_pid"
  wait "$app_pid" || true
  app_pid=
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
echo "GL: Mesa $(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n1) (llvmpipe), Xvfb $(dpkg-query -W -f='${Version}\n' xvfb 2>/dev/null | head -n1)"
for size in $sizes; do
  start paced "$size"
  measure "${size}x$size paced"
  xdotool windowminimize --sync "$win"
  sleep 1
  measure "${size}x$size minimised"
  stop
  start unpaced "$size"
  measure "${size}x$size unpaced"
  stop
done
