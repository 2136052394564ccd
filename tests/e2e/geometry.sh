#!/usr/bin/env bash
# The window's size and position come from -geometry, the default size is
# placed by the system; on X the size and position are user-specified hints
# (so window managers honour them), and the names and hints make it an
# undecorated, focusable, closable window.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
# arguments | expected "X Y W H" (- for a position left to the system)
cases=(
  "|- - 600 600"
  "-geometry 800x600+100+50|100 50 800 600"
  "-geometry 320x240+0+0|0 0 320 240"
  "-geometry 320x240|- - 320 240"
  "-geometry 800x600+100-50|100 -50 800 600"
  "-geometry 640x480-100+50|- - 640 480"
  "-geometry 800x600+10+20 -geometry 640x480|- - 640 480"
  "-geometry 320x200 -help|- - 320 200"
  # Sizes below 1 become 1 in both programs (X has no empty windows).
  "-geometry 0x-5+10+10|10 10 1 1"
  "-geometry -300x200+10+10|10 10 1 200"
)
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  read -r wx wy ww wh <<<"$want"
  # shellcheck disable=SC2086
  start_app $args
  placed() {
    read -r x y w h < <(geometry)
    [[ "$w $h" == "$ww $wh" ]] && [[ $wx == - || "$x $y" == "$wx $wy" ]]
  }
  wait_for 5 placed || fail "'$args': window at $x $y ${w}x$h, expected $want"
  if [[ $platform == x11 ]]; then
    hints=$(xprop -id "$win" WM_NORMAL_HINTS)
    if [[ $wx != - ]]; then
      grep -q "user specified location: $wx, $wy" <<<"$hints" ||
        fail "'$args': no user-specified position hint"
    else
      grep -q "user specified location" <<<"$hints" &&
        fail "'$args': a position hint without a position"
    fi
    grep -q "user specified size: $ww by $wh" <<<"$hints" ||
      fail "'$args': no user-specified size hint"
  fi
  sleep 0.2
  app_running || fail "'$args': program ended"
  echo "'$args': $x $y $w $h"
  quit_app
  # Whatever the size, the GL takes it.
  if text err | grep -q 'OpenGL error'; then fail "'$args': $(text err)"; fi
done

[[ $platform == x11 ]] || exit 0
start_app
props=$(xprop -id "$win")
for want in \
  'WM_CLASS(STRING) = "tarnwisp", "tarnwisp"' \
  'WM_NAME(STRING) = "tarnwisp"' \
  '_NET_WM_NAME(UTF8_STRING) = "tarnwisp"' \
  '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0' \
  'WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW' \
  'Client accepts input or input focus: True'; do
  grep -qF "$want" <<<"$props" || fail "missing property: $want"
done
