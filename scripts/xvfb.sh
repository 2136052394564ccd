# The one Xvfb start-up, and the one openbox start-up on it: sourced by the
# end-to-end tests, scripts/run.sh and the whole-program benchmarks.
#
# xvfb_start DIR [SCREEN [SERVER OPTIONS...]]: starts Xvfb on a display it
# picks itself, its log in DIR/xvfb.log, sets xvfb_pid and exports DISPLAY.
# Returns 1, after printing the server's log, when it has not come up within
# 10 seconds.
xvfb_start() {
  local dir=$1 screen=${2:-1280x1024x24} n
  shift $(($# < 2 ? $# : 2))
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset "$@" 3>"$dir/display" \
    2>"$dir/xvfb.log" &
  xvfb_pid=$!
  for ((n = 0; n < 200; n++)); do
    [[ -s "$dir/display" ]] && break
    sleep 0.05
  done
  if [[ ! -s "$dir/display" ]]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
}

# openbox_start DIR: openbox on the display, once it takes windows; sets
# wm_pid. It claims the screen early but manages no window until its
# start-up is over, which can take long while fontconfig builds its caches
# on a fresh machine; it runs the --startup command then. Its own settings
# stay out of the way (HOME=DIR). Returns 1 when it is not ready within 60
# seconds.
openbox_start() {
  local dir=$1 n
  HOME=$dir openbox --sm-disable --startup "touch $dir/wm-ready" >"$dir/wm.log" 2>&1 &
  wm_pid=$!
  for ((n = 0; n < 600; n++)); do
    [[ -e "$dir/wm-ready" ]] && return 0
    sleep 0.1
  done
  echo "openbox did not finish starting" >&2
  return 1
}
