#!/usr/bin/env bash
# Measures the paced Linux program against the floor of the same stack, in
# turns under openbox on Xvfb: the CPU of each and of the X server meanwhile,
# in percent of one core, over SECONDS a turn, medians of ROUNDS rounds.
# The floor is bench/gl_floor.cpp at 60 frames a second: "clear" only clears
# and swaps, "mesh" also draws a fixed sphere-mapped mesh of 3,040 triangles
# with the scene's state.
#
# Usage: bench/x11_floor.sh [SECONDS [ROUNDS [SIZE]]]
#   defaults: 8, 5, 600 (the window is SIZE x SIZE).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-8}
rounds=${2:-5}
size=${3:-600}
. bench/bench_lib.sh

cmake -S . -B build/cpu-floor -DCMAKE_BUILD_TYPE=Release -DTARNWISP_UNPACED=OFF >/dev/null
cmake --build build/cpu-floor -j"$(nproc)" --target tarnwisp gl_floor >/dev/null

xvfb_start "$work" 1600x1400x24 || exit 1
openbox_start "$work" || exit 1
tck=$(getconf CLK_TCK)

# turn NAME COMMAND...: starts it, waits for its window, and appends
# "NAME PROGRAM SERVER" (CPU percentages over SECONDS) to $work/turns.
turn() {
  local name=$1 title a0 x0 a1 x1
  shift
  title=tarnwisp
  [[ $name == tarnwisp ]] || title=gl_floor
  "$@" >/dev/null 2>"$work/err" &
  app_pid=$!
  timeout 10 xdotool search --sync --name "^$title\$" >/dev/null
  sleep 2
  a0=$(cpu_ticks "$app_pid")
  x0=$(cpu_ticks "$xvfb_pid")
  sleep "$secs"
  a1=$(cpu_ticks "$app_pid")
  x1=$(cpu_ticks "$xvfb_pid")
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  awk -v n="$name" -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t="$tck" -v s="$secs" \
    'BEGIN { printf "%s %.1f %.1f\n", n, 100 * a / t / s, 100 * x / t / s }' | tee -a "$work/turns"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "GL: Mesa $(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n1) (llvmpipe), Xvfb $(dpkg-query -W -f='${Version}\n' xvfb 2>/dev/null | head -n1)"
echo "turns: NAME program% server%"
: >"$work/turns"
for ((r = 1; r <= rounds; r++)); do
  turn tarnwisp "$root/build/cpu-floor/src/tarnwisp" -geometry "${size}x$size+0+0"
  turn floor-clear "$root/build/cpu-floor/bench/gl_floor" clear "$size"
  turn floor-mesh "$root/build/cpu-floor/bench/gl_floor" mesh "$size"
done
awk -v size="$size" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { k = ++n[$1]; p[$1, k] = $2; x[$1, k] = $3; b[$1, k] = $2 + $3 }
  END {
    split("tarnwisp floor-clear floor-mesh", names, " ")
    for (i = 1; i <= 3; i++) {
      m = names[i]
      for (k = 1; k <= n[m]; k++) { pp[k] = p[m, k]; xx[k] = x[m, k]; bb[k] = b[m, k] }
      mp[m] = median(pp, n[m]); mx[m] = median(xx, n[m]); mb[m] = median(bb, n[m])
      printf "%sx%s %-12s program %6.1f %%, X server %5.1f %%, both %6.1f %% (medians of %d rounds)\n", size, size, m, mp[m], mx[m], mb[m], n[m]
    }
    printf "the program against the mesh floor: %.2fx (program + X server), %.2fx (program alone)\n", mb["tarnwisp"] / mb["floor-mesh"], mp["tarnwisp"] / mp["floor-mesh"]
    printf "the program against the clear floor: %.2fx (program + X server), %.2fx (program alone)\n", mb["tarnwisp"] / mb["floor-clear"], mp["tarnwisp"] / mp["floor-clear"]
  }' "$work/turns"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
