#!/usr/bin/env bash
# The window: size and position from -geometry (user-specified, so window
# managers honour them), the default size placed by the system, and the
# names and hints that make it an undecorated, focusable, closable window.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
# arguments | expected "X Y W H" (- for a position left to the system)
cases=(
  "|- - 600 600"
  "-geometry 800x600+100+50|100 50 800 600"
  "-geometry 800x600+100-50|100 -50 800 600"
  "-geometry 640x480-100+50|- - 640 480"
  "-geometry 800x600+10+20 -geometry 640x480|- - 640 480"
  "-geometry 320x200 -help|- - 320 200"
  # X has no empty windows: sizes below 1 become 1.
  "-geometry 0x-5+10+10|10 10 1 1"
)
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  # shellcheck disable=SC2086
  start_app $args
  read -r x y w h < <("$XPROBE" geom "$win")
  read -r wx wy ww wh <<<"$want"
  [[ "$w $h" == "$ww $wh" ]] || fail "'$args': size ${w}x$h, expected ${ww}x$wh"
  if [[ $wx != - ]]; then
    [[ "$x $y" == "$wx $wy" ]] || fail "'$args': position $x $y, expected $wx $wy"
    xprop -id "$win" WM_NORMAL_HINTS | grep -q "user specified location: $wx, $wy" ||
      fail "'$args': no user-specified position hint"
  else
    xprop -id "$win" WM_NORMAL_HINTS | grep -q "user specified location" &&
      fail "'$args': a position hint without a position"
  fi
  xprop -id "$win" WM_NORMAL_HINTS | grep -q "user specified size: $ww by $wh" ||
    fail "'$args': no user-specified size hint"
  sleep 0.2
  app_running || fail "'$args': program ended"
  echo "'$args': $x $y $w $h"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
done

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
