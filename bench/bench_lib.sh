# What the whole-program benchmarks share: a scratch directory, the Xvfb and
# openbox start-ups of the tests, the end of all they started, and a
# process's CPU time. Sourced from the project's root.
. scripts/xvfb.sh

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cm_pid=
app_pid=
bench_finish() {
  local pid
  for pid in "$app_pid" "$cm_pid" "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap bench_finish EXIT

# cpu_ticks PID: user plus system time of the process so far, in clock
# ticks. The process's name, in parentheses, may hold blanks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
