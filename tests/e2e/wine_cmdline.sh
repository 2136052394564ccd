#!/usr/bin/env bash
# Rejected command lines end with status 1 and their message before any
# window exists; -help prints the usage and the program goes on.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run_app $args
  app_wait 10
  [[ "$status" == 1 ]] || fail "'$args': status $status"
  [[ "$(text err)" == "$message" ]] || fail "'$args': stderr '$(text err)'"
  [[ ! -s "$work/out" ]] || fail "'$args': unexpected stdout"
  if xdotool search --name '^tarnwisp$' >/dev/null 2>&1; then
    fail "'$args': a window was created"
  fi
done <<'CASES'
-bogus|invalid option: -bogus
--help|invalid option: --help
a.tga b.tga|unexpected argument: b.tga
-geometry|invalid -geometry string
-geometry 800X600|invalid -geometry string
-bogus -help|invalid option: -bogus
CASES

# Through a pipe as well as to a file.
msg=$(wine "$EXE" -Geometry 2>&1 | tr -d '\r') && fail "-Geometry: status 0"
[[ "$msg" == "invalid option: -Geometry" ]] || fail "piped stderr: '$msg'"

usage="Usage: tarnwisp [options]
options:
 -geometry [WxH][+X+Y]  set window size and/or position
 -help                  print usage and exit"

start_app -geometry 640x480 -help -bogus
wait_for 10 has_pixel_format_line || fail "-help: no pixel-format line"
[[ "$(text out | head -n4)" == "$usage" ]] || fail "-help: usage text differs"
[[ $(text out | wc -l) -eq 5 ]] || fail "-help: unexpected output"
read -r _ _ w h < <(geometry)
((w == 640 && h == 480)) || fail "-help: window ${w}x$h, wanted 640x480"
press Escape
app_wait 5
[[ "$status" == 0 ]] || fail "-help: status $status"
