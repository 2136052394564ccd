#!/usr/bin/env bash
# S removes the window's shape, and S again brings it back.
. "$(dirname "$0")/wine_lib.sh"

start_xvfb
start_app
wait_for 5 is_shaped || fail "no shape at start"
press s
wait_for 5 is_unshaped || fail "S did not remove the shape"
sleep 0.3
is_unshaped || fail "the shape came back by itself"
press s
wait_for 5 is_shaped || fail "S again did not bring the shape back"
area=$(shape_field area)
((area < 600 * 600)) || fail "the shape covers the whole window"
