#!/usr/bin/env bash
# Builds the Linux program and runs it on $WAYLAND_DISPLAY or $DISPLAY with
# the given arguments. Without either it says so, runs the program for a few seconds on a
# virtual X server with a desktop-like background, saves a screenshot and
# prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target tarnwisp
program=$root/build/release/src/tarnwisp

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

echo "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running tarnwisp on a virtual X server for a few seconds"
scripts/deps.sh headless
work=$(mktemp -d)
xvfb_pid=
app_pid=
finish() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

. scripts/xvfb.sh
xvfb_start "$work" 1024x768x24 || exit 1

# A desktop to show the cut-out window against.
convert -size 1024x768 gradient:'#4a7ba6'-'#0d1b2a' "$work/background.png"
display -window root "$work/background.png" || true

if [[ $# -eq 0 ]]; then
  set -- -geometry 600x600+212+84
fi
"$program" "$@" &
app_pid=$!
sleep 4
shot=$root/build/tarnwisp-screenshot.png
if kill -0 "$app_pid" 2>/dev/null; then
  import -window root "$shot"
  echo "screenshot: $shot"
else
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  echo "tarnwisp ended early with status $status" >&2
  exit "$status"
fi
