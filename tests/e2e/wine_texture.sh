#!/usr/bin/env bash
# A TGA file named on the command line becomes the reflection map: with a
# plain green map every drawn pixel is that green. A file that cannot be
# loaded is reported and the built-in map is used.
. "$(dirname "$0")/wine_lib.sh"

# A 4 x 4 true-colour TGA, 24 bits, top row first, with the version 2 footer.
make_green_tga() {
  {
    printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x04\x00\x18\x20'
    for _ in $(seq 16); do printf '\x00\xff\x00'; done # blue, green, red
    printf '\x00\x00\x00\x00\x00\x00\x00\x00TRUEVISION-XFILE.\x00'
  } >"$1"
}

start_xvfb
make_green_tga "$work/green.tga"
start_app -geometry 300x300+0+0 "$work/green.tga"
wait_for 5 is_shaped || fail "no shape"
sleep 0.3
[[ ! -s "$work/err" ]] || fail "the map was not loaded"
read -r _ inside _ other _ _ _ _ < <("$XPROBE" shot "$win" "$work/shot.ppm" 00ff00)
echo "inside the shape: $other of $inside pixels are not the map's green"
((inside > 500)) || fail "hardly anything inside the shape"
((other * 100 <= inside * 3)) || fail "the balls do not show the green map"
press Escape
app_wait 5
[[ "$status" == 0 ]] || fail "status $status"
timeout 20 wineserver -w || true

start_app -geometry 300x300+0+0 "$work/missing.tga"
wait_for 5 is_shaped || fail "no frames with the built-in map"
text err | grep -qx "failed to load image file: $work/missing.tga" ||
  fail "the missing file was not reported"
read -r _ inside _ other _ _ _ _ < <("$XPROBE" shot "$win" "$work/shot.ppm" 00ff00)
((other * 100 > inside * 90)) || fail "the built-in map looks green"
