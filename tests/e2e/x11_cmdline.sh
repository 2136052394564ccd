#!/usr/bin/env bash
# A rejected command line ends the program with status 1 and its message
# before any window exists; -help prints the usage and the window opens all
# the same; without a display the program says so and ends with status 1.
. "$(dirname "$0")/x11_lib.sh"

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
  "a.tga b.tga|unexpected argument: b.tga"
  "-bogus -help|invalid option: -bogus"
)
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  rc=0
  # shellcheck disable=SC2086
  "$TARNWISP" $args >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == 1 ]] || fail "'$args': status $rc"
  [[ $(cat "$work/err") == "$want" ]] || fail "'$args': stderr '$(cat "$work/err")'"
  [[ ! -s "$work/out" ]] || fail "'$args': unexpected output"
  # The rejection comes before the display is even opened.
  rc=0
  # shellcheck disable=SC2086
  env -u DISPLAY "$TARNWISP" $args >/dev/null 2>"$work/err" || rc=$?
  [[ $rc == 1 && $(cat "$work/err") == "$want" ]] || fail "'$args' without a display"
  echo "'$args': status 1, '$want'"
done
xdotool search --name '^tarnwisp$' >/dev/null && fail "a rejected command line opened a window"

usage='Usage: tarnwisp [options]
options:
 -geometry [WxH][+X+Y]  set window size and/or position
 -help                  print usage and exit'
for args in "-help" "-h" "-help -bogus extra args" "-geometry 320x240 -help"; do
  # shellcheck disable=SC2086
  start_app $args
  [[ $(head -n4 "$work/out") == "$usage" ]] || fail "'$args': usage text wrong"
  grep -q '^got pixel format: ' "$work/out" || fail "'$args': no pixel format line"
  focus_app
  xdotool key Escape
  app_wait 10
  [[ $status == 0 ]] || fail "'$args': status $status"
  echo "'$args': usage, window, status 0"
done

for display in "" ":$((RANDOM % 1000 + 5000))"; do
  rc=0
  DISPLAY=$display "$TARNWISP" >"$work/out" 2>"$work/err" || rc=$?
  [[ $rc == 1 ]] || fail "display '$display': status $rc"
  [[ $(cat "$work/err") == "failed to open display" ]] ||
    fail "display '$display': stderr '$(cat "$work/err")'"
done
