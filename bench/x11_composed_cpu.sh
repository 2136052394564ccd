#!/usr/bin/env bash
# Measures the CPU that the paced Linux program takes drawn composed against
# the cut outline: the same running program, xcompmgr started and stopped
# under it in turns (the program follows each change with a window of the
# other visual), SECONDS a turn, under openbox on Xvfb. Prints each turn and
# the medians of the rounds: the program (all its threads, the software
# renderer's included), the X server and xcompmgr, in percent of one core.
#
# Usage: bench/x11_composed_cpu.sh [SECONDS [ROUNDS [SIZES [PROGRAM...]]]]
#   defaults: 8, 5, "600 1200", the paced program built from this tree.
#   Several programs (say, builds of two commits) are measured one after the
#   other at each size, twice over, so that a change in the machine's load
#   falls on all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-8}
rounds=${2:-5}
sizes=${3:-600 1200}
shift $(($# < 3 ? $# : 3))
programs=("$@")
. bench/bench_lib.sh

if ((${#programs[@]} == 0)); then
  cmake -S . -B build/cpu-paced -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTARNWISP_UNPACED=OFF >/dev/null
  cmake --build build/cpu-paced -j"$(nproc)" --target tarnwisp >/dev/null
  programs=("$root/build/cpu-paced/src/tarnwisp")
fi

xvfb_start "$work" 1600x1400x24 || exit 1
openbox_start "$work" || exit 1
xsetroot -solid '#00ff00'
tck=$(getconf CLK_TCK)

# depth_is N: the program has one window, of depth N (24 cut, 32 composed).
depth_is() {
  local ids
  ids=$(xdotool search --name '^tarnwisp$' 2>/dev/null) && [[ $(wc -l <<<"$ids") == 1 ]] &&
    [[ $(xwininfo -id "$ids" 2>/dev/null | awk '/Depth:/ { print $2 }') == "$1" ]]
}
wait_depth() {
  local n
  for ((n = 0; n < 100; n++)); do
    depth_is "$1" && return 0
    sleep 0.1
  done
  echo "the program's window did not get depth $1" >&2
  return 1
}

# turn: "PROGRAM SERVER COMPOSITOR" CPU percentages over SECONDS.
turn() {
  local a0 x0 c0=0 a1 x1 c1=0
  a0=$(cpu_ticks "$app_pid")
  x0=$(cpu_ticks "$xvfb_pid")
  [[ -z "$cm_pid" ]] || c0=$(cpu_ticks "$cm_pid")
  sleep "$secs"
  a1=$(cpu_ticks "$app_pid")
  x1=$(cpu_ticks "$xvfb_pid")
  [[ -z "$cm_pid" ]] || c1=$(cpu_ticks "$cm_pid")
  awk -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v c=$((c1 - c0)) -v t="$tck" -v s="$secs" \
    'BEGIN { printf "%.1f %.1f %.1f\n", 100 * a / t / s, 100 * x / t / s, 100 * c / t / s }'
}

# measure PROGRAM SIZE: ROUNDS rounds of a cut turn and a composed one;
# appends "cut|composed PROGRAM SERVER COMPOSITOR" lines to $work/turns.
measure() {
  "$1" -geometry "$2x$2+0+0" >/dev/null 2>"$work/err" &
  app_pid=$!
  wait_depth 24
  sleep 2
  local r line
  for ((r = 1; r <= rounds; r++)); do
    line=$(turn)
    echo "  round $r cut:      program / X server / xcompmgr % $line"
    echo "cut $line" >>"$work/turns"
    xcompmgr -c 2>/dev/null &
    cm_pid=$!
    wait_depth 32
    sleep 2
    line=$(turn)
    echo "  round $r composed: program / X server / xcompmgr % $line"
    echo "composed $line" >>"$work/turns"
    kill "$cm_pid"
    wait "$cm_pid" 2>/dev/null || true
    cm_pid=
    wait_depth 24
    sleep 2
  done
  kill "$app_pid"
  wait "$app_pid" || true
  app_pid=
}

# summary LABEL: the medians of the turns in $work/turns.
summary() {
  awk -v l="$1" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { n[$1]++; p[$1, n[$1]] = $2; x[$1, n[$1]] = $3; c[$1, n[$1]] = $4 }
    END {
      for (k = 1; k <= n["cut"]; k++) { pc[k] = p["cut", k]; xc[k] = x["cut", k] }
      for (k = 1; k <= n["composed"]; k++) { pm[k] = p["composed", k]; xm[k] = x["composed", k]; cm[k] = c["composed", k] }
      mpc = median(pc, n["cut"]); mpm = median(pm, n["composed"])
      printf "%s: program cut %.1f %%, composed %.1f %% (%.2fx); X server cut %.1f %%, composed %.1f %%; xcompmgr %.1f %% (medians of %d rounds)\n",
             l, mpc, mpm, mpm / mpc, median(xc, n["cut"]), median(xm, n["composed"]), median(cm, n["composed"]), n["cut"]
    }' "$work/turns"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "GL: Mesa $(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri 2>/dev/null | head -n1) (llvmpipe), Xvfb $(dpkg-query -W -f='${Version}\n' xvfb 2>/dev/null | head -n1)"
for size in $sizes; do
  for pass in 1 2; do
    for i in "${!programs[@]}"; do
      echo "== ${size}x$size, ${programs[$i]}, pass $pass"
      : >"$work/turns"
      measure "${programs[$i]}" "$size"
      cat "$work/turns" >>"$work/all-$i"
    done
  done
  for i in "${!programs[@]}"; do
    cp "$work/all-$i" "$work/turns"
    summary "${size}x$size ${programs[$i]}"
    rm -f "$work/all-$i"
  done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
