#!/usr/bin/env bash
# The choice between Wayland and X11, and the Wayland program's faults, with
# sway (headless) and an Xvfb side by side, and wlserve for compositors that
# lack what the program needs:
# - TARNWISP_PLATFORM=x11 with a compositor answering: the X11 program;
#   WAYLAND_DISPLAY naming no compositor: the X11 program, as without it;
# - a compositor without xdg-shell, or no EGL with desktop OpenGL: X11 where
#   an X display is named, else one line and status 1; forced Wayland never
#   falls back; an unknown TARNWISP_PLATFORM is one line and status 1;
# - a protocol error, and the compositor going away: one line, status 1;
# - the compositor's close request quits like Escape: status 0.
. "$(dirname "$0")/wl_lib.sh"

WLSERVE=$(dirname "$WLPROBE")/wlserve
start_wl_desktop sway
start_xvfb
start_openbox
x_display=$DISPLAY

# run_with VAR=VALUE...: the program with that environment (and no DISPLAY
# unless given), in the background.
run_with() {
  program_cmd=(env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$@" "$TARNWISP")
  run_app -geometry 200x200
}

# ends_with STATUS LINE: the program ends by itself with that status and
# that one line on standard error.
ends_with() {
  app_wait 10
  [[ $status == "$1" ]] || fail "status $status, not $1"
  [[ $(text err) == "$2" ]] || fail "standard error: '$(text err)', not '$2'"
  echo "status $1: $2"
}

# on_x11: the program's window shows on the X display, not on sway, and
# Escape ends it with status 0.
on_x11() {
  find_app_window
  wait_for 10 is_mapped || fail "window never mapped on X11"
  [[ -z $(sway_node) ]] || fail "a window on sway too"
  quit_app
  echo "on X11: $*"
}

echo "== the choice"
run_with WAYLAND_DISPLAY="$wl_socket" DISPLAY="$x_display" TARNWISP_PLATFORM=x11
on_x11 "forced, with a compositor answering"
[[ -z $(text err) ]] || fail "forced X11 complained: $(text err)"
run_with WAYLAND_DISPLAY=wayland-none DISPLAY="$x_display"
on_x11 "WAYLAND_DISPLAY naming no compositor"
[[ -z $(text err) ]] || fail "no compositor complained: $(text err)"
run_with TARNWISP_PLATFORM=gtk WAYLAND_DISPLAY="$wl_socket"
ends_with 1 "TARNWISP_PLATFORM=gtk: not a platform (wayland or x11)"
run_with TARNWISP_PLATFORM=wayland WAYLAND_DISPLAY=wayland-none DISPLAY="$x_display"
ends_with 1 "failed to connect to the Wayland compositor"

echo "== a compositor without xdg-shell"
"$WLSERVE" wayland-noshell noshell >"$work/noshell" 2>&1 &
desk_pids+=($!)
wait_for 5 grep -q ready "$work/noshell" || fail "wlserve did not start"
run_with WAYLAND_DISPLAY=wayland-noshell
ends_with 1 "the Wayland compositor offers no xdg-shell"
run_with WAYLAND_DISPLAY=wayland-noshell TARNWISP_PLATFORM=wayland DISPLAY="$x_display"
ends_with 1 "the Wayland compositor offers no xdg-shell"
run_with WAYLAND_DISPLAY=wayland-noshell DISPLAY="$x_display"
on_x11 "falling back from a compositor without xdg-shell"
[[ $(text err) == "the Wayland compositor offers no xdg-shell: using X11" ]] ||
  fail "the fallback said: $(text err)"

echo "== no EGL with desktop OpenGL (no EGL driver at all)"
no_egl=__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json
run_with WAYLAND_DISPLAY="$wl_socket" "$no_egl"
ends_with 1 "no EGL display with desktop OpenGL on Wayland"
run_with WAYLAND_DISPLAY="$wl_socket" DISPLAY="$x_display" "$no_egl"
on_x11 "falling back from a compositor without EGL"

echo "== a protocol error"
"$WLSERVE" wayland-refuse refuse >"$work/refuse" 2>&1 &
desk_pids+=($!)
wait_for 5 grep -q ready "$work/refuse" || fail "wlserve did not start"
run_with WAYLAND_DISPLAY=wayland-refuse DISPLAY="$x_display"
ends_with 1 "Wayland protocol error: wl_compositor@4: error 0: this compositor refuses every client"

echo "== the compositor's close request"
run_with WAYLAND_DISPLAY="$wl_socket"
wait_app_window
swaymsg '[app_id="tarnwisp"] kill' >/dev/null
ends_with 0 ""

echo "== the compositor going away"
run_with WAYLAND_DISPLAY="$wl_socket"
wait_app_window
for p in "${desk_pids[@]}"; do
  if [[ $(cat "/proc/$p/comm" 2>/dev/null) == sway ]]; then
    kill -9 "$p"
    wait "$p" 2>/dev/null || true
  fi
done
ends_with 1 "lost connection to the Wayland compositor"
