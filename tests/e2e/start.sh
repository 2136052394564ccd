#!/usr/bin/env bash
# The program starts, reports its pixel format as its one line on a
# redirected standard output, opens a 600 x 600 window placed by the system,
# and cuts it to a shape inside and smaller than the window that changes
# several times a second; on X the shape follows the window to a new size.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
start_app
wait_for 10 has_pixel_format_line || fail "no pixel-format line on stdout"
[[ $(text out | wc -l) -eq 1 ]] || fail "unexpected output: $(text out)"

read -r _ _ ww wh < <(geometry)
((ww == 600 && wh == 600)) || fail "window is ${ww}x${wh}, not 600x600"

wait_for 5 is_shaped || fail "no shape set within the first frames"
read -r _ _ _ rects _ bx by bw bh _ area _ sum < <("$XPROBE" shape "$win")
echo "shape: $rects rects, bbox $bx $by $bw $bh, area $area"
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
updates=$("$XPROBE" count-shapes "$win" 1)
echo "shape updates in one second: $updates"
((updates >= 3)) || fail "only $updates shape updates in a second"

[[ $platform == x11 ]] || exit 0
# Each new size reaches the scene: the shape follows the window, also at
# widths that are not a multiple of four (the read-back's row packing).
for size in "300 200" "451 500" "601 333" "600 600"; do
  read -r nw nh <<<"$size"
  xdotool windowsize "$win" "$nw" "$nh"
  resized() { [[ $(geometry) == "0 0 $nw $nh" ]]; }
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
