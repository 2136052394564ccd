#!/usr/bin/env bash
# An X server without GLX offers no OpenGL visual: the program says so and
# ends with status 1 without making a window.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb 1280x1024x24 -extension GLX
rc=0
"$TARNWISP" >"$work/out" 2>"$work/err" || rc=$?
[[ $rc == 1 ]] || fail "status $rc"
[[ $(cat "$work/err") == "failed to find suitable pixel format" ]] || fail "stderr '$(cat "$work/err")'"
[[ ! -s "$work/out" ]] || fail "unexpected output"
xdotool search --name '^tarnwisp$' >/dev/null && fail "a window was made"
exit 0
