# Shared set-up of the X11 end-to-end tests; sourced by each x11_*.sh, and
# by the tests of both programs for the Linux one.
# Usage of a test: x11_NAME.sh TARNWISP XPROBE
TARNWISP=$1
XPROBE=$2
platform=x11
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

program_cmd=("$TARNWISP")

# start_openbox: openbox on the test's server, once it takes windows.
start_openbox() {
  openbox_start "$work" || fail "openbox did not finish starting"
}

# find_app_window [SECONDS]: waits for the program's window ($win), mapped
# or not; 10 s by default.
find_app_window() {
  win=$(timeout "${1:-10}" xdotool search --sync --name '^tarnwisp$' | head -n1) ||
    fail "no window appeared"
}

# start_app ARGS...: starts the program and waits for its window ($win).
start_app() {
  run_app "$@"
  find_app_window
  wait_for 10 is_mapped || fail "window never mapped"
}

# frame_count [cover]: "frames F shapes S", what the window showed of the
# program's frames over 2 s (xprobe count-frames). Every frame sends its
# silhouette, which the moving balls change every frame, so the shape
# changes count the frames; the window's damage shows any frame drawn
# without one, but a window manager that follows the shape adds its own.
frame_count() { "$XPROBE" count-frames "$win" 2 "$@"; }

# at_display_rate WHAT: 60 frames a second, within 10%, counted over 2 s
# (frame_count); in a slow (sanitizer) build, drawing but never faster than
# that. No count may be over the rate. A busy machine may starve the
# program of a count's worth of frames: up to five counts are taken until
# one reaches the rate.
at_display_rate() {
  local count n least=108 try
  [[ -n ${TARNWISP_SLOW_BUILD:-} ]] && least=1
  for ((try = 1; try <= 5; try++)); do
    count=$(frame_count)
    n=$(awk '{ print $4 }' <<<"$count")
    ((n <= 132)) || fail "$1: $count in 2 s, more than the display's 120 frames and 10%"
    ((n >= least)) && return 0
  done
  fail "$1: $count in 2 s in the last of five counts, expected 120 frames within 10%"
}

nothing_drawn() {
  [[ $1 == "frames 0 shapes 0" ]] || fail "$2: $1 in 2 s, expected nothing drawn"
}

# What follows the end of a run before the next one; nothing here.
after_app() {
  :
}
