#!/usr/bin/env bash
# An outline of more rectangles than one X request carries (two rows of
# 40,000 one-pixel runs, and a few) reaches the server whole and without an
# error; before, the request's length wrapped and the server read the rest
# of the list as requests of its own.
. "$(dirname "$0")/x11_lib.sh"
OUTLINE_CHECK=$3

start_xvfb
for size in "200 10" "8000 8" "8000 10" "7000 20"; do
  out=$("$OUTLINE_CHECK" $size 2>&1) || fail "outline of a $size mask: $out"
done
