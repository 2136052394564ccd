#!/usr/bin/env bash
# Measures the CPU of the shipped Linux program at 600x600 and of its
# compositor, in percent of one core, on weston (nested on Xvfb, pixman)
# and on sway (headless, pixman): natively on Wayland and through the
# compositor's Xwayland, each as the medians of ROUNDS fresh starts of
# SECONDS each (bench/wl_cpu_round.sh).
# Usage: bench/wl_cpu.sh [SECONDS [ROUNDS [DESKTOPS]]]
#   defaults: 10, 5, "weston sway".
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-10}
rounds=${2:-5}
desktops=${3:-weston sway}
build=build/cpu-wl
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWISP_BENCH=OFF >/dev/null
cmake --build "$build" -j8 --target tarnwisp xprobe wlprobe >/dev/null

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
echo "GL: Mesa $(dpkg-query -W -f='${Version}\n' libgl1-mesa-dri | head -n1) (llvmpipe);" \
  "weston $(dpkg-query -W -f='${Version}' weston), sway $(dpkg-query -W -f='${Version}' sway)," \
  "Xwayland $(dpkg-query -W -f='${Version}' xwayland)"
# median NAME FILE: the median of the value after NAME on the file's lines.
median() {
  awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' "$2" | sort -n |
    awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
summarize() {
  printf '%-16s program %5.1f %%  compositor %5.1f %%  Xwayland %5.1f %%  Xvfb host %5.1f %%  (medians of %d)\n' \
    "$1" "$(median program "$2")" "$(median compositor "$2")" "$(median xwayland "$2")" \
    "$(median host "$2")" "$(wc -l <"$2")"
}

for desktop in $desktops; do
  for mode in native xwayland; do
    for ((r = 0; r < rounds; r++)); do
      bash bench/wl_cpu_round.sh "$build/src/tarnwisp" "$build/tests/xprobe" \
        "$build/tests/wlprobe" "$desktop" "$mode" "$secs"
    done >"$build/$desktop-$mode.txt"
    summarize "$desktop $mode" "$build/$desktop-$mode.txt"
  done
done
