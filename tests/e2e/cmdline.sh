#!/usr/bin/env bash
# A rejected command line ends the program with status 1 and its one message
# before any window exists, to a file or a pipe; -help prints the usage and
# the window opens all the same. On X, the rejection comes before the
# display is opened, and without a display the program says so and ends
# with status 1.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
# arguments | the one line expected on standard error
cases=(
  "-bogus|invalid option: -bogus"
  "--help|invalid option: --help"
  "-|invalid option: -"
  "-geometry|invalid -geometry string"
  "-geometry +100+50|invalid -geometry string"
  "-geometry 800X600|invalid -geometry string"
  "-geometry -help|invalid -geometry string"
  "-geometry 99999999999999999999x5|invalid -geometry string"
  "-geometry 640x480+0+2147483648|invalid -geometry string"
  "a.tga b.tga|unexpected argument: b.tga"
  "-bogus -help|invalid option: -bogus"
)
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  # shellcheck disable=SC2086
  run_app $args
  app_wait 10
  [[ "$status" == 1 ]] || fail "'$args': status $status"
  [[ "$(text err)" == "$want" ]] || fail "'$args': stderr '$(text err)'"
  [[ ! -s "$work/out" ]] || fail "'$args': unexpected output"
  if [[ $platform == x11 ]]; then
    rc=0
    # shellcheck disable=SC2086
    env -u DISPLAY "$TARNWISP" $args >/dev/null 2>"$work/err" || rc=$?
    [[ $rc == 1 && $(text err) == "$want" ]] || fail "'$args' without a display"
  fi
  echo "'$args': status 1, '$want'"
done
xdotool search --name '^tarnwisp$' >/dev/null 2>&1 && fail "a rejected command line opened a window"

# Through a pipe as well as to a file.
msg=$("${program_cmd[@]}" -Geometry 2>&1 | tr -d '\r') && fail "-Geometry: status 0"
[[ "$msg" == "invalid option: -Geometry" ]] || fail "piped stderr: '$msg'"

usage='Usage: tarnwisp [options]
options:
 -geometry [WxH][+X+Y]  set window size and/or position
 -help                  print usage and exit'
for c in "-help|600 600" "-h|600 600" "-help -bogus extra args|600 600" \
  "-geometry 640x480 -help -bogus|640 480"; do
  args=${c%%|*}
  read -r ww wh <<<"${c#*|}"
  # shellcheck disable=SC2086
  start_app $args
  wait_for 10 has_pixel_format_line || fail "'$args': no pixel format line"
  [[ "$(text out | head -n4)" == "$usage" ]] || fail "'$args': usage text wrong"
  [[ $(text out | wc -l) -eq 5 ]] || fail "'$args': unexpected output"
  read -r _ _ w h < <(geometry)
  ((w == ww && h == wh)) || fail "'$args': window ${w}x$h, wanted ${ww}x$wh"
  quit_app
  echo "'$args': usage, window, status 0"
done

[[ $platform == x11 ]] || exit 0
for display in "" ":$((RANDOM % 1000 + 5000))"; do
  rc=0
  DISPLAY=$display "$TARNWISP" >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == 1 ]] || fail "display '$display': status $rc"
  [[ $(text err) == "failed to open display" ]] ||
    fail "display '$display': stderr '$(text err)'"
done
