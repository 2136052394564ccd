# Desktops for the end-to-end tests: a window manager, a compositing manager
# or a Wayland compositor with Xwayland, each on its own server, on a desktop
# of one flat colour. Sourced after x11_lib.sh.
#
# Xwayland takes the first free display number from :0 up, and the others
# share /tmp: each test runs in its own mount and network namespace with a
# private /tmp, so tests running at the same time cannot meet. Its servers
# then take the same display numbers as another test's, and X servers write
# the keymap they compile to /var/lib/xkb/server-<display>.xkm: that place
# is private too.
# A process namespace of its own, too: some compositors outlive the session
# bus they were started under and spin once their X server is gone, and
# whatever a test started ends with it.
# Where namespaces cannot be made, the test runs in place, and only the
# Xwayland desktops may then meet another test's server.
if [[ -z "${TARNWISP_ISOLATED:-}" ]]; then
  ns_flags=(-mnp --fork --kill-child --mount-proc)
  [[ $(id -u) == 0 ]] || ns_flags=(-r "${ns_flags[@]}")
  export TARNWISP_ISOLATED=1
  if unshare "${ns_flags[@]}" true 2>/dev/null; then
    rm -rf "$work" # made before this; the test makes its own inside
    exec unshare "${ns_flags[@]}" bash -c \
      'mount --make-rprivate / && mount -t tmpfs -o mode=1777 tmpfs /tmp &&
       { [[ ! -d /var/lib/xkb ]] || mount -t tmpfs tmpfs /var/lib/xkb; } && exec bash "$@"' \
      bash "$0" "$@"
  fi
  echo "no private namespaces here: running in place" >&2
fi

desk_colour=00ff00 # nothing in the grey reflection map is green
desk_pids=()
shot_display= # the server whose screen shows the desktop, when not $DISPLAY

before_xvfb_stop() {
  local p
  for p in "${desk_pids[@]}"; do kill "$p" 2>/dev/null || true; done
}

# grey_map PATH: a 64x64 TGA reflection map of greys from 64 to 240, so that
# every ball pixel is grey and can be told from the desktop and from blends.
grey_map() { tga_image "$1" gradient:'#f0f0f0-#404040'; }

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Whether the window's input shape is cut (to the silhouette).
input_cut() { [[ $("$XPROBE" ishape "$win" | cut -d' ' -f2) == 1 ]]; }

# on_ball: "X Y" in the window, the middle of the widest run of the outline,
# which is on a ball.
on_ball() {
  "$XPROBE" rects "$win" | sort -k3 -n | tail -n1 | awk '{ print $1 + int($3 / 2), $2 + int($4 / 2) }'
}

# start_cm NAME: a compositing manager on the running X desktop.
start_cm() {
  case "$1" in
    xcompmgr) xcompmgr -c >"$work/cm.log" 2>&1 & ;;
    picom) picom --config /dev/null --shadow >"$work/cm.log" 2>&1 & ;;
    *) fail "unknown compositing manager $1" ;;
  esac
  cm_pid=$!
  desk_pids+=($cm_pid)
  wait_for 10 "$XPROBE" cm || fail "$1 did not start"
}

stop_cm() {
  kill "$cm_pid"
  wait "$cm_pid" 2>/dev/null || true
}

# start_weston: weston nested in Xvfb with its Xwayland; DISPLAY becomes
# Xwayland's, shot_display the Xvfb that shows weston's output.
start_weston() {
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$work/weston.ini" <<EOF
[core]
xwayland=true
[shell]
background-color=0xff$desk_colour
panel-position=none
EOF
  weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --width=1280 \
    --height=800 --socket=wayland-test --xwayland >"$work/weston.log" 2>&1 &
  desk_pids+=($!)
  xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log"; }
  wait_for 10 grep -q 'xserver listening on display' "$work/weston.log" ||
    fail "weston did not start: $(tail -n3 "$work/weston.log")"
  shot_display=$DISPLAY
  DISPLAY=$(xwayland_display)
  wait_for 10 wm_running || fail "weston's X window manager did not start"
}

# start_sway: sway without outputs of its own (headless, pixman) and its
# Xwayland, run as an unprivileged user as sway wants; DISPLAY becomes
# Xwayland's.
start_sway() {
  local user=nobody
  mkdir -p "$XDG_RUNTIME_DIR" /tmp/.X11-unix
  chmod 1777 /tmp/.X11-unix
  chown "$user" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x800 bg #$desk_colour solid_color
xwayland enable
exec $work/xprobe allow-user $(id -un) && echo "\$DISPLAY" >$work/sway.display
EOF
  cp "$XPROBE" "$work/xprobe" # where the unprivileged user can run it
  run_sway "$user"
  sway_socket() { ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1; }
  has_sway_socket() { [[ -n $(sway_socket) ]]; }
  wait_for 10 has_sway_socket || fail "sway did not start: $(tail -n3 "$work/sway.log")"
  export SWAYSOCK=$(sway_socket)
  wait_for 10 test -s "$work/sway.display" || fail "sway's Xwayland did not start"
  export DISPLAY=$(cat "$work/sway.display")
}

# run_sway USER: sway headless with pixman and $work/sway.conf, as USER
# (sway will not run as root), its log in $work/sway.log.
run_sway() {
  chmod 644 "$work/sway.conf"
  chmod 777 "$work"
  env -i PATH="$PATH" HOME=/tmp XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    setpriv --reuid="$1" --regid=nogroup --clear-groups \
    sway -d -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  desk_pids+=($!)
}

# start_desktop NAME: a fresh server with the named desktop on it.
#   openbox       openbox alone (no compositor)
#   xcompmgr      openbox + xcompmgr -c (client-side shadows)
#   picom         openbox + picom --shadow
#   xfwm4         xfwm4 with its own compositor, in a D-Bus session
#   weston        weston 10 on Xvfb, Xwayland
#   sway          sway 1.7, headless, Xwayland
#   i3            i3, a tiling window manager (no compositor)
# start_xwayland_desktop NAME: mutter or kwin nested on the Xvfb with its
# Xwayland; DISPLAY becomes Xwayland's, shot_display the Xvfb that shows
# the compositor's output, which follows the Xvfb's pointer.
start_xwayland_desktop() {
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  local before
  before=$(ls /tmp/.X11-unix)
  case "$1" in
    mutter)
      # mutter nested wants an X authority file, as a session has.
      XAUTHORITY=$work/xauth
      touch "$XAUTHORITY"
      XAUTHORITY=$XAUTHORITY MUTTER_DEBUG_DUMMY_MODE_SPECS=1280x800 dbus-run-session -- \
        mutter --nested --wayland --wayland-display=wl-test >"$work/wm.log" 2>&1 &
      ;;
    kwin)
      # A copy of the binary without its file capability, which a container
      # cannot grant.
      cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
      dbus-run-session -- "$work/kwin_wayland" --xwayland --x11-display "$DISPLAY" \
        --socket wl-test --width 1280 --height 800 --no-lockscreen >"$work/wm.log" 2>&1 &
      ;;
  esac
  desk_pids+=($!)
  new_x_server() { comm -13 <(echo "$before") <(ls /tmp/.X11-unix) | head -n1; }
  has_new_x_server() { [[ -n $(new_x_server) ]]; }
  wait_for 20 has_new_x_server || fail "$1 started no Xwayland: $(tail -n3 "$work/wm.log")"
  shot_display=$DISPLAY
  DISPLAY=:$(new_x_server | tr -d X)
  # mutter gives its Xwayland an authority file of its own.
  local auth
  auth=$(ls -A "$XDG_RUNTIME_DIR" | grep -m1 Xwaylandauth || true)
  [[ -z $auth ]] || export XAUTHORITY=$XDG_RUNTIME_DIR/$auth
  wait_for 20 wm_running || fail "$1's X window manager did not start"
  unset WAYLAND_DISPLAY
}

start_desktop() {
  export HOME=$work # the desktops' own settings stay out of the way
  export XDG_RUNTIME_DIR=$work/run
  desktop=$1
  if [[ $desktop != sway ]]; then
    start_xvfb 1280x800x24
    hsetroot -solid "#$desk_colour" >/dev/null
  fi
  case "$desktop" in
    openbox) start_openbox && desk_pids+=("$wm_pid") ;;
    xcompmgr | picom) start_openbox && desk_pids+=("$wm_pid") && start_cm "$desktop" ;;
    xfwm4)
      dbus-run-session -- xfwm4 --compositor=on >"$work/wm.log" 2>&1 &
      desk_pids+=($!)
      wait_for 10 wm_running || fail "xfwm4 did not start"
      wait_for 10 "$XPROBE" cm || fail "xfwm4's compositor did not start"
      ;;
    weston) start_weston ;;
    mutter | kwin) start_xwayland_desktop "$desktop" ;;
    i3)
      # i3 runs its exec lines once it manages windows, which is later
      # than it sets its first property.
      printf 'font pango:monospace 8\nexec touch %s\n' "$work/i3.ready" >"$work/i3.conf"
      i3 -c "$work/i3.conf" >"$work/wm.log" 2>&1 &
      desk_pids+=($!)
      wait_for 10 test -e "$work/i3.ready" || fail "i3 did not start"
      ;;
    sway) start_sway ;;
    *) fail "unknown desktop $desktop" ;;
  esac
}

# look_around MARGIN [FILE.ppm]: "ball K clear C blend B far F changed N" for
# the window and MARGIN pixels around it, on the screen that shows it.
look_around() {
  local x y w h m=$1
  read -r x y w h < <(geometry)
  DISPLAY=${shot_display:-$DISPLAY} "$XPROBE" look $((x - m)) $((y - m)) $((w + 2 * m)) \
    $((h + 2 * m)) "$desk_colour" ${2:+"$2"}
}

# check_burst NAME PICTURE COMMAND...: ten pictures, each counted by COMMAND
# (xprobe's or wlprobe's look: "ball K clear C blend B far F changed N",
# the picture left in PICTURE), each with ball pixels, without the clear
# colour or changes far from the balls, and blended edges in most; a
# failing picture is kept as NAME_failed.png.
check_burst() {
  local name=$1 picture=$2 i ball clear blend far changed blends=() median
  shift 2
  burst_fail() {
    convert "$picture" "${name}_failed.png"
    fail "$@"
  }
  for ((i = 0; i < 10; i++)); do
    read -r _ ball _ clear _ blend _ far _ changed < <("$@")
    echo "shot $i: ball $ball clear $clear blend $blend far $far changed $changed"
    ((ball > 5000)) || burst_fail "hardly any ball pixels in shot $i"
    ((clear == 0)) || burst_fail "$clear pixels of the clear colour in shot $i"
    ((far == 0)) || burst_fail "$far changed pixels far from the balls in shot $i"
    blends+=("$blend")
    sleep 0.07
  done
  # A one-bit outline of balls this size leaves no blended pixels; smooth
  # edges some hundreds.
  median=$(printf '%s\n' "${blends[@]}" | sort -n | sed -n 5p)
  ((median >= 200)) || fail "the edges do not blend: median $median blended pixels"
}
