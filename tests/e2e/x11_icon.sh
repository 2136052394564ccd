#!/usr/bin/env bash
# The window carries its icon in _NET_WM_ICON: the sizes 16 to 128 one after
# the other, each width, height and ARGB pixels, transparent in the corners
# and opaque in the middle.
. "$(dirname "$0")/x11_lib.sh"

start_xvfb
start_app -geometry 300x300+10+10
xprop -id "$win" -notype 32c _NET_WM_ICON >"$work/prop" || fail "xprop failed"
grep -q '^_NET_WM_ICON = [0-9]' "$work/prop" || fail "no _NET_WM_ICON: $(cat "$work/prop")"
sed 's/^_NET_WM_ICON = //; s/, /\n/g' "$work/prop" >"$work/items"
summary=$(awk '
  function alpha(v) { return int(v / 16777216) }
  { item[NR - 1] = $1 }
  END {
    i = 0
    while (i < NR) {
      w = item[i]; h = item[i + 1]; first = i + 2
      if (w != h || first + w * h > NR) { print "bad entry at " i; exit }
      corner = alpha(item[first]) + alpha(item[first + w - 1]) + alpha(item[first + w * h - 1])
      middle = alpha(item[first + (h / 2) * w + w / 2])
      printf "%d:%s ", w, (corner == 0 && middle == 255) ? "ok" : "blank"
      i = first + w * h
    }
  }' "$work/items")
echo "icons: $summary"
[[ "$summary" == "16:ok 32:ok 48:ok 64:ok 128:ok " ]] || fail "unexpected window icons: $summary"
