#!/usr/bin/env bash
# The TGA file named on the command line becomes the reflection map: with a
# plain map of one colour the balls show that colour. A file that cannot be
# loaded is reported and the built-in map is used instead.
. "$(dirname "$0")/program_lib.sh"

# tga_file PATH COLOUR: a 64x64 TGA of one colour.
tga_file() { tga_image "$1" "xc:$2"; }

# mean_colour: "R G B" of the pixels inside the window's shape.
mean_colour() {
  wait_for 5 is_shaped || fail "no shape"
  sleep 0.3
  "$XPROBE" shot "$win" "$work/shot.ppm" ff00ff | sed -n 's/^mean //p'
}

start_xvfb
start_app -geometry 300x300+0+0
read -r r0 g0 b0 < <(mean_colour)
echo "built-in map: mean $r0 $g0 $b0"
[[ -z "$(text err)" ]] || fail "built-in map: unexpected error output"
((r0 < 4 * g0 && g0 < 4 * r0)) || fail "the built-in map looks red or green already: $r0 $g0 $b0"
quit_app

for map in "red #ff2000" "green #00ff20"; do
  read -r name colour <<<"$map"
  tga_file "$work/$name.tga" "$colour"
  start_app -geometry 300x300+0+0 "$work/$name.tga"
  read -r r g b < <(mean_colour)
  echo "$name map: mean $r $g $b"
  [[ -z "$(text err)" ]] || fail "$name map: unexpected error output"
  case $name in
    red) ((r > 4 * g && r > 4 * b)) ;;
    green) ((g > 4 * r && g > 4 * b)) ;;
  esac || fail "the $name map does not show: mean $r $g $b"
  quit_app
done

# A path with blanks is one argument (quoted on the Windows command line).
mkdir "$work/my maps"
tga_file "$work/my maps/green.tga" '#00ff20'
start_app -geometry 300x300+0+0 "$work/my maps/green.tga"
read -r r g b < <(mean_colour)
[[ -z "$(text err)" ]] || fail "path with blanks: $(text err)"
((g > 4 * r && g > 4 * b)) || fail "path with blanks: the map does not show: mean $r $g $b"
echo "path with blanks: mean $r $g $b"
quit_app

# Names outside the ANSI code page of Windows (Cyrillic under Wine's
# default), and in it (Latin-1): the Windows program reads its command line
# as UTF-16 and opens the file by its wide name; a failure names it in UTF-8.
mkdir "$work/карты мои" "$work/café"
tga_file "$work/карты мои/карта.tga" '#00ff20'
tga_file "$work/café/carte.tga" '#ff2000'
for c in "карты мои/карта.tga|green" "café/carte.tga|red"; do
  map=$work/${c%|*} name=${c#*|}
  start_app -geometry 300x300+0+0 "$map"
  read -r r g b < <(mean_colour)
  [[ -z "$(text err)" ]] || fail "$map: $(text err)"
  case $name in
    red) ((r > 4 * g && r > 4 * b)) ;;
    green) ((g > 4 * r && g > 4 * b)) ;;
  esac || fail "$map: the map does not show: mean $r $g $b"
  echo "$map: mean $r $g $b"
  quit_app
done
start_app -geometry 300x300+0+0 "$work/карты мои/нет.tga"
wait_for 5 is_shaped || fail "no shape"
text err | grep -qxF "failed to load image file: $work/карты мои/нет.tga" ||
  fail "missing file outside the ANSI code page: '$(text err)'"
quit_app

start_app -geometry 300x300+0+0 "$work/missing.tga"
read -r r g b < <(mean_colour)
text err | grep -qxF "failed to load image file: $work/missing.tga" ||
  fail "no failure line for the missing file"
((r < 4 * g && g < 4 * r)) || fail "missing file: not the built-in map ($r $g $b)"
echo "missing file: reported, built-in map used (mean $r $g $b)"
quit_app

# A FIFO is no file to read a map from: refused at once (opening it used to
# wait for a writer for good), and the program runs with the built-in map.
mkfifo "$work/fifo.tga"
start_app -geometry 300x300+0+0 "$work/fifo.tga"
read -r r g b < <(mean_colour)
[[ "$(text err)" == "file $work/fifo.tga is not a valid (or supported) targa image
failed to load image file: $work/fifo.tga" ]] || fail "FIFO: $(text err)"
((r < 4 * g && g < 4 * r)) || fail "FIFO: not the built-in map ($r $g $b)"
echo "FIFO: reported, built-in map used (mean $r $g $b)"
quit_app

# A picture past what the OpenGL takes is refused from the header, in one
# line: a small file declaring 65535x65535 gets neither the memory nor the
# time a picture of that size would take.
footer='\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0'
printf "\0\0\2\0\0\0\0\0\0\0\0\0\377\377\377\377\040\040\377\0\0\0$footer" >"$work/huge.tga"
start_app -geometry 300x300+0+0 "$work/huge.tga"
read -r r g b < <(mean_colour)
text err | grep -qxE "image file $work/huge.tga: the OpenGL takes no 65535x65535 texture \([0-9]+ a side at most\)" &&
  [[ $(text err | wc -l) == 1 ]] || fail "huge map: $(text err)"
((r < 4 * g && g < 4 * r)) || fail "huge map: not the built-in map ($r $g $b)"
echo "huge map: refused in one line, built-in map used"
quit_app

# Any other failure says what was wrong, then that the map was not loaded.
printf "\0\0\2TRUEVISION-XFILE.\0" >"$work/cut.tga"
start_app -geometry 300x300+0+0 "$work/cut.tga"
read -r r g b < <(mean_colour)
[[ "$(text err)" == "tga header cut short: no 18 header bytes before the footer
failed to load image file: $work/cut.tga" ]] || fail "header cut short: $(text err)"
echo "header cut short: reported in two lines"
quit_app
