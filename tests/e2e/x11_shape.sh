#!/usr/bin/env bash
# The window's bounding shape follows the drawn balls: set within the first
# frames, inside the window, smaller than it, changing as the balls move,
# and following the window to a new size.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_app
wait_for 5 is_shaped || fail "no shape set within the first frames"

read -r _ shaped _ rects _ bx by bw bh _ area _ sum < <("$XPROBE" shape "$win")
read -r _ _ ww wh < <("$XPROBE" geom "$win")
echo "shape: $rects rects, bbox $bx $by $bw $bh, area $area, window ${ww}x${wh}"
((rects > 1)) || fail "shape has $rects rectangles"
((bx >= 0 && by >= 0 && bx + bw <= ww && by + bh <= wh)) || fail "shape leaves the window"
((area > 0 && area < ww * wh)) || fail "shape area $area is not a part of ${ww}x${wh}"

# Every rectangle lies inside the window; they come in rising y, then x.
"$XPROBE" rects "$win" | awk -v w="$ww" -v h="$wh" '
  $1 < 0 || $2 < 0 || $1 + $3 > w || $2 + $4 > h { bad = "outside the window: " $0 }
  NR > 1 && ($2 < py || ($2 == py && $1 < px + pw)) { bad = "out of order: " $0 }
  { px = $1; py = $2; pw = $3 }
  END { if (bad) { print bad; exit 1 } }' || fail "bad rectangle list"

changed() { [[ $(shape_field sum) != "$sum" ]]; }
wait_for 5 changed || fail "shape did not change as the balls move"

# Each new size reaches the scene: the shape follows the window, also at
# widths that are not a multiple of four (the read-back's row packing).
for size in "300 200" "451 500" "601 333" "600 600"; do
  read -r nw nh <<<"$size"
  xdotool windowsize "$win" "$nw" "$nh"
  resized() { [[ $("$XPROBE" geom "$win") == "0 0 $nw $nh" ]]; }
  wait_for 5 resized || fail "window not resized to $nw x $nh"
  sleep 0.3
  within() {
    read -r _ _ _ rects _ bx by bw bh _ < <("$XPROBE" shape "$win")
    ((rects > 1 && bx >= 0 && by >= 0 && bx + bw <= nw && by + bh <= nh))
  }
  wait_for 5 within || fail "at $nw x $nh the shape is $("$XPROBE" shape "$win")"
  echo "resized to $nw x $nh: $("$XPROBE" shape "$win" | cut -d' ' -f1-10)"
done
app_running || fail "program ended"
