#!/usr/bin/env bash
# The file named on the command line becomes the reflection map; a file
# that cannot be loaded is reported and the built-in map is used instead.
. "$(dirname "$0")/x11_lib.sh"

# tga_file PATH COLOUR: a 64x64 true-colour TGA of one colour, with the
# version 2 footer the loader asks for.
tga_file() {
  convert -size 64x64 "xc:$2" -depth 8 -type TrueColor "tga:$1"
  printf '\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0' >>"$1"
}

# mean_colour: "R G B" of the pixels inside the window's shape.
mean_colour() {
  wait_for 5 is_shaped || fail "no shape"
  sleep 0.3
  "$XPROBE" shot "$win" "$work/shot.ppm" ff00ff | sed -n 's/^mean //p'
}

start_xvfb
start_app
read -r r0 g0 b0 < <(mean_colour)
echo "built-in map: mean $r0 $g0 $b0"
[[ ! -s "$work/err" ]] || fail "built-in map: unexpected error output"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

tga_file "$work/red.tga" '#ff2000'
start_app "$work/red.tga"
read -r r g b < <(mean_colour)
echo "red map: mean $r $g $b"
((r > 4 * g && r > 4 * b)) || fail "the red map does not show: mean $r $g $b"
((r0 < 4 * g0)) || fail "the built-in map looks red already: $r0 $g0 $b0"
[[ ! -s "$work/err" ]] || fail "red map: unexpected error output"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

start_app "$work/missing.tga"
read -r r g b < <(mean_colour)
grep -qxF "failed to load image file: $work/missing.tga" "$work/err" ||
  fail "no failure line for the missing file"
((r < 4 * g)) || fail "missing file: not the built-in map ($r $g $b)"
echo "missing file: reported, built-in map used (mean $r $g $b)"
