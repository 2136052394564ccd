# Shared set-up of the X11 end-to-end tests; sourced by each x11_*.sh, and
# by the tests of both programs for the Linux one.
# Usage of a test: x11_NAME.sh TARNWISP XPROBE
TARNWISP=$1
XPROBE=$2
platform=x11
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

program_cmd=("$TARNWISP")

# run_app ARGS...: starts the program, output to $work/out and err.
run_app() {
  "${program_cmd[@]}" "$@" >"$work/out" 2>"$work/err" &
  app_pid=$!
}

# start_app ARGS...: starts the program and waits for its window ($win).
start_app() {
  run_app "$@"
  win=$(timeout 10 xdotool search --sync --name '^tarnwisp$' | head -n1) ||
    fail "no window appeared"
  wait_for 10 is_mapped || fail "window never mapped"
}

# text out|err: what the program wrote to the stream.
text() {
  cat "$work/$1"
}

geometry() { "$XPROBE" geom "$win"; }

# press KEY: sends a key to the program's window.
press() {
  focus_app
  xdotool key "$1"
}

# What follows the end of a run before the next one; nothing here.
after_app() {
  :
}
