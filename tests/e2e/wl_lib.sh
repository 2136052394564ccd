# Shared set-up of the Wayland end-to-end tests: the program runs natively
# on a Wayland compositor without Xwayland, with no DISPLAY at all, each
# test on its own compositor in its own namespaces (desktop_lib.sh). The
# compositor's pointer, keyboard and screen are reached as each allows:
# sway runs headless, driven through its virtual pointer and keyboard
# protocols (wlprobe input) and seen through grim; weston, mutter
# and kwin run nested on Xvfb, whose pointer and keyboard they follow
# (xdotool) and whose screen shows them.
# Usage of a test: wl_NAME.sh TARNWISP XPROBE WLPROBE [ARGS...]
. "$(dirname "${BASH_SOURCE[0]}")/x11_lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/desktop_lib.sh"
WLPROBE=$3

wl_socket=wayland-test
out_w=1280
out_h=800
xvfb_display= # the X server that shows a nested compositor's output

# "${wl_env[@]}" COMMAND...: runs a command as a client of the compositor
# alone, with no X display to fall back on (a command, not a function, so
# that $! of one in the background is its own).
wl_env=()
set_wl_env() {
  wl_env=(env -u DISPLAY WAYLAND_DISPLAY="$wl_socket" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
  program_cmd=("${wl_env[@]}" "$TARNWISP")
}

wl_socket_up() { [[ -S "$XDG_RUNTIME_DIR/$wl_socket" ]]; }

# start_wl_sway: sway 1.7 headless with pixman and no Xwayland, run as an
# unprivileged user as sway wants (the tests' root still reaches its
# socket). No borders: the catch window's would show in the pictures.
start_wl_sway() {
  local user=nobody
  chown "$user" "$XDG_RUNTIME_DIR"
  cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution ${out_w}x$out_h bg #$desk_colour solid_color
xwayland disable
default_border none
focus_follows_mouse no
exec echo "\$WAYLAND_DISPLAY" >$work/sway.socket
EOF
  run_sway "$user"
  wait_for 10 test -s "$work/sway.socket" || fail "sway did not start: $(tail -n3 "$work/sway.log")"
  wl_socket=$(cat "$work/sway.socket")
  set_wl_env
  export SWAYSOCK
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
  # Its pointer and keyboard: virtual ones, driven line by line.
  coproc wl_input { exec "${wl_env[@]}" "$WLPROBE" input "$out_w" "$out_h" 2>"$work/input.log"; }
  desk_pids+=($wl_input_PID)
}

# start_wl_nested NAME: the compositor NAME nested on a fresh Xvfb, its
# output the only X window there, at 0,0.
start_wl_nested() {
  start_xvfb ${out_w}x${out_h}x24
  xvfb_display=$DISPLAY
  case "$1" in
    weston)
      printf '[shell]\nbackground-color=0xff%s\npanel-position=none\n' "$desk_colour" \
        >"$work/weston.ini"
      weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman \
        --width=$out_w --height=$out_h --socket=$wl_socket >"$work/weston.log" 2>&1 &
      ;;
    mutter)
      # mutter nested wants an X authority file, as a session has.
      export XAUTHORITY=$work/xauth
      touch "$XAUTHORITY"
      MUTTER_DEBUG_DUMMY_MODE_SPECS=${out_w}x$out_h dbus-run-session -- mutter --nested \
        --wayland --no-x11 --wayland-display=$wl_socket >"$work/mutter.log" 2>&1 &
      ;;
    kwin)
      # A copy of the binary without its file capability, which a container
      # cannot grant.
      cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
      dbus-run-session -- "$work/kwin_wayland" --x11-display "$DISPLAY" --socket $wl_socket \
        --width $out_w --height $out_h --no-lockscreen >"$work/kwin.log" 2>&1 &
      ;;
  esac
  desk_pids+=($!)
  wait_for 20 wl_socket_up || fail "$1 did not start: $(tail -n3 "$work/$1.log")"
}

# start_wl_desktop NAME: sway, weston, mutter or kwin, natively; the
# program will find no X display.
start_wl_desktop() {
  export HOME=$work
  export XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  desktop=$1
  set_wl_env
  case "$desktop" in
    sway) start_wl_sway ;;
    weston | mutter | kwin) start_wl_nested "$desktop" ;;
    *) fail "unknown Wayland desktop $desktop" ;;
  esac
}

on_xvfb() { DISPLAY=$xvfb_display "$@"; }

# wl_shot FILE.ppm: the whole output as the compositor shows it.
wl_shot() {
  if [[ $desktop == sway ]]; then
    "${wl_env[@]}" grim -t ppm "$1"
  else
    on_xvfb import -silent -window root -depth 8 "ppm:$1"
  fi
}

# Pointer: pointer_to X Y (output coordinates), pointer_down, pointer_up.
wl_input_send() {
  echo "$1" >&"${wl_input[1]}"
  local reply
  read -r -t 10 reply <&"${wl_input[0]}" ||
    fail "the virtual input did not take $1: $(cat "$work/input.log")"
}
pointer_to() {
  if [[ $desktop == sway ]]; then
    wl_input_send "move $1 $2"
  else
    # A nested compositor follows the X pointer by steps clamped to its
    # output: from the corner, both pointers are at one place.
    on_xvfb xdotool mousemove 0 0 sleep 0.1 mousemove "$1" "$2"
  fi
}
pointer_down() {
  if [[ $desktop == sway ]]; then wl_input_send down; else on_xvfb xdotool mousedown 1; fi
}
pointer_up() {
  if [[ $desktop == sway ]]; then wl_input_send up; else on_xvfb xdotool mouseup 1; fi
}
# click_at X Y: a hand's click, the button held for a moment.
click_at() {
  pointer_to "$1" "$2"
  pointer_down
  sleep 0.2
  pointer_up
}

# pointer_drag_by_40_25 X Y: a hand's drag from X, Y by +40,+25 in steps.
pointer_drag_by_40_25() {
  local x=$1 y=$2 step dx dy
  pointer_to "$x" "$y"
  pointer_down
  # A hand holds the button longer than the program takes to hand the
  # move to the compositor, even in a slow build on a loaded machine.
  sleep 0.5
  for step in "10 5" "10 5" "10 5" "10 5" "0 5"; do
    read -r dx dy <<<"$step"
    x=$((x + dx)) y=$((y + dy))
    if [[ $desktop == sway ]]; then
      wl_input_send "move $x $y"
    else
      on_xvfb xdotool mousemove_relative -- "$dx" "$dy"
    fi
    sleep 0.05
  done
  pointer_up
}

# key NAME: an X keysym name, to the window with the keyboard focus.
key() {
  if [[ $desktop == sway ]]; then
    wl_input_send "key $1"
  else
    on_xvfb xdotool key "$1"
  fi
}

# wait_app_window: waits until the program's window shows (10 s): for sway
# in its tree, elsewhere as balls on the screen.
app_shows() {
  if [[ $desktop == sway ]]; then
    [[ -n $(sway_node) ]]
  else
    local ball
    read -r _ ball _ < <(look_at 0 0 "$out_w" "$out_h")
    ((ball > 1000))
  fi
}
wait_app_window() {
  wait_for 10 app_shows || fail "the window did not show"
}

# focus_wl_app: the keyboard to the program's window, where the compositor
# may have given it to another (sway keeps it on the window below).
focus_wl_app() {
  [[ $desktop != sway ]] || swaymsg '[app_id="tarnwisp"] focus' >/dev/null
}

# The program's window on sway, from its tree: "X Y W H", its type, its
# border.
sway_node() {
  swaymsg -t get_tree | jq -c '.. | objects | select(.app_id? == "tarnwisp")'
}
sway_rect() { sway_node | jq -r '"\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"'; }

# window_rect: "X Y W H" of the program's window, seen with its outline
# off: the whole rectangle in the scene's clear colour.
window_rect() {
  wl_shot "$work/rect.ppm"
  "$WLPROBE" clear-rect "$work/rect.ppm"
}

# look_at X Y W H [FILE.ppm]: "ball K clear C blend B far F changed N" of
# that rectangle of a new picture (kept as FILE.ppm).
look_at() {
  local shot=${5:-$work/look.ppm}
  wl_shot "$shot"
  "$WLPROBE" look "$shot" "$1" "$2" "$3" "$4" "$desk_colour"
}

# ball_at X Y W H: a point well inside a ball within that rectangle.
ball_at() {
  wl_shot "$work/ball.ppm"
  "$WLPROBE" on-ball "$work/ball.ppm" "$@"
}

# frames_between LOG T0 T1: the frames the program asked the compositor
# for (wl_surface.frame requests in its WAYLAND_DEBUG log) between its own
# clock readings T0 and T1 (ms, as the log stamps them). The stamps are
# microseconds of the real-time clock in 32 bits, printed as ms seven
# digits wide ("[ 540967.980]" below a million): they wrap every
# 4294967.296 ms.
# log_stamp: an awk function, the stamp of the line in hand, unwrapped
# around t0.
log_stamp='
  function log_stamp(t0,    stamp, t) {
    stamp = $0
    sub(/^\[ */, "", stamp)
    sub(/\].*/, "", stamp)
    t = stamp + 0
    while (t < t0 - 2147483.648) t += 4294967.296
    return t
  }'
frames_between() {
  awk -v t0="$2" -v t1="$3" "$log_stamp"'
    / -> wl_surface@[0-9]+\.frame\(/ {
      t = log_stamp(t0)
      if (t >= t0 && t < t1) n++
    }
    END { print n + 0 }' "$1"
}

# clock_stamp: the real-time clock now as the log stamps it.
clock_stamp() {
  date +%s%6N | awk '{ printf "%.3f\n", ($1 % 4294967296) / 1000 }'
}

# frame_count LOG: the frames the program asked for over the next 2 s,
# once its log has gone past them (or 1 s more has gone by, where it
# draws nothing).
frame_count() {
  local t0 t1
  t0=$(clock_stamp)
  t1=$(awk -v t="$t0" 'BEGIN { printf "%.3f", t + 2000 }')
  sleep 3
  frames_between "$1" "$t0" "$t1"
}
