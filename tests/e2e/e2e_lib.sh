# Helpers shared by the X11 and Wine end-to-end tests; sourced through
# x11_lib.sh and wine_lib.sh. Each test runs its own Xvfb, on a display the
# server picks.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

work=$(mktemp -d)
xvfb_pid=
app_pid=
win=

# A library may define before_xvfb_stop to end what needs the display.
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  if declare -F before_xvfb_stop >/dev/null; then before_xvfb_stop; fi
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in out err; do
    [[ -s "$work/$f" ]] && { echo "--- program std$f:" >&2; cat "$work/$f" >&2; }
  done
  exit 1
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(($1 * 20)) n
  shift
  for ((n = 0; n < tries; n++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# start_xvfb [SCREEN [SERVER OPTIONS...]]
start_xvfb() {
  xvfb_start "$work" "$@" || fail "Xvfb did not start"
}

# run_app ARGS...: starts the program (program_cmd), output to $work/out
# and err.
run_app() {
  "${program_cmd[@]}" "$@" >"$work/out" 2>"$work/err" &
  app_pid=$!
}

# text out|err: what the program wrote to the stream, lines ending in LF
# (the Windows runtime ends text lines with CR LF).
text() {
  tr -d '\r' <"$work/$1"
}

geometry() { "$XPROBE" geom "$win"; }

# press KEY: sends a key to the program's window.
press() {
  focus_app
  xdotool key "$1"
}

app_running() {
  kill -0 "$app_pid" 2>/dev/null
}

pixel_format_re='^got pixel format: [0-9]+ bpp \(r[0-9]+ g[0-9]+ b[0-9]+( a[0-9]+)?\), [0-9]+ zbuffer, [0-9]+ stencil$'

has_pixel_format_line() {
  text out | grep -Eq "$pixel_format_re"
}

# quit_app: Escape ends the program with status 0.
quit_app() {
  press Escape
  app_wait 10
  [[ "$status" == 0 ]] || fail "Escape: status $status"
  after_app
}

is_mapped() {
  xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# app_wait SECONDS: waits for the program to end; sets $status to its exit
# status, or to "timeout" when it is still running.
app_wait() {
  local tries=$(($1 * 50)) n
  status=timeout
  for ((n = 0; n < tries; n++)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      app_pid=
      return
    fi
    sleep 0.02
  done
}

# shape_field NAME: one field of "xprobe shape" for the window.
shape_field() {
  "$XPROBE" shape "$win" | awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'
}

is_shaped() { [[ $(shape_field shaped) == 1 ]]; }
is_unshaped() { [[ $(shape_field shaped) == 0 ]]; }

# move_by_40_25: move the pointer by +40,+25 in five steps, as a hand does
# while it holds a button.
move_by_40_25() {
  local step
  for step in "10 5" "10 5" "10 5" "10 5" "0 5"; do
    xdotool mousemove_relative -- $step
    sleep 0.05
  done
}

# tga_image PATH PICTURE: a 64x64 true-colour TGA of an ImageMagick picture
# (such as xc:red), with the version 2 footer the loader asks for.
tga_image() {
  convert -size 64x64 "$2" -depth 8 -type TrueColor "tga:$1"
  printf '\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0' >>"$1"
}

# net_wm_icon FILE: the window's _NET_WM_ICON, one number a line: the
# width, height and ARGB pixels of each icon in turn.
net_wm_icon() {
  xprop -id "$win" -notype 32c _NET_WM_ICON >"$work/prop" || fail "xprop failed"
  grep -q '^_NET_WM_ICON = [0-9]' "$work/prop" || fail "no _NET_WM_ICON: $(cat "$work/prop")"
  sed 's/^_NET_WM_ICON = //; s/, /\n/g' "$work/prop" >"$1"
}

focus_app() {
  xdotool windowfocus --sync "$win"
}

# check_shot PNG ROOT_COLOUR [MIN_DRAWN]: a screenshot of the window ($win),
# taken in one server grab together with its shape and kept as PNG, shows
# the balls inside the shape and the root's colour everywhere else in its
# rectangle. The shape may be a frame behind the picture: the moving balls'
# edges are allowed for, MIN_DRAWN percent of the inside drawn (default 90).
check_shot() {
  local inside fg outside bg min_drawn=${3:-90}
  read -r _ inside _ fg _ outside _ bg < <("$XPROBE" shot "$win" "$work/shot.ppm" "$2")
  convert "$work/shot.ppm" "$1"
  echo "inside the shape: $fg of $inside pixels are drawn; outside: $bg of $outside show the root"
  ((inside > 1000)) || fail "hardly anything inside the shape"
  ((fg * 100 >= inside * min_drawn)) || fail "the root shows inside the shape"
  ((bg * 1000 >= outside * 995)) || fail "the window shows outside its shape"
}
