#!/usr/bin/env bash
# S clears the shape and S again brings it back, whatever the shift state;
# F4 does the same, as it carries the virtual-key code of a lower-case s.
. "$(dirname "$0")/program_lib.sh"

start_xvfb
start_app
for key in s S F4; do
  wait_for 5 is_shaped || fail "no shape before pressing $key"
  press "$key"
  wait_for 5 is_unshaped || fail "$key did not clear the shape"
  # The cleared shape stays cleared over the following frames.
  sleep 0.3
  is_unshaped || fail "shape came back without a key after $key"
  press "$key"
  wait_for 5 is_shaped || fail "$key again did not bring the shape back"
  area=$(shape_field area)
  ((area < 600 * 600)) || fail "after $key the shape covers the whole window"
done
app_running || fail "program ended"
