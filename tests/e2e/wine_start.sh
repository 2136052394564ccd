#!/usr/bin/env bash
# The program starts under Wine, reports its pixel format on a redirected
# standard output, opens a 600 x 600 window placed by the system, and cuts it
# to a shape smaller than the window that changes from frame to frame.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
start_app
wait_for 10 has_pixel_format_line || fail "no pixel-format line on stdout"
[[ $(text out | wc -l) -eq 1 ]] || fail "unexpected output"

read -r _ _ ww wh < <(geometry)
((ww == 600 && wh == 600)) || fail "window is ${ww}x${wh}, not 600x600"

wait_for 5 is_shaped || fail "no shape set within the first frames"
read -r _ _ _ rects _ bx by bw bh _ area _ sum < <("$XPROBE" shape "$win")
echo "shape: $rects rects, bbox $bx $by $bw $bh, area $area"
((rects > 1)) || fail "shape has $rects rectangles"
((bx >= 0 && by >= 0 && bx + bw <= ww && by + bh <= wh)) || fail "shape leaves the window"
((area > 0 && area < ww * wh)) || fail "shape area $area is not a part of ${ww}x${wh}"

# One-row rectangles in rising y, then x, inside the window.
"$XPROBE" rects "$win" | awk -v w="$ww" -v h="$wh" '
  $1 < 0 || $2 < 0 || $1 + $3 > w || $2 + $4 > h { bad = "outside the window: " $0 }
  NR > 1 && ($2 < py || ($2 == py && $1 < px + pw)) { bad = "out of order: " $0 }
  { px = $1; py = $2; pw = $3 }
  END { if (bad) { print bad; exit 1 } }' || fail "bad rectangle list"

changed() { [[ $(shape_field sum) != "$sum" ]]; }
wait_for 5 changed || fail "shape did not change as the balls move"
updates=$("$XPROBE" count-shapes "$win" 1)
echo "shape updates in one second: $updates"
((updates >= 3)) || fail "only $updates shape updates in a second"
