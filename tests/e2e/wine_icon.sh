#!/usr/bin/env bash
# The window class carries the exe's icon, large and small: Wine hands both
# to X in _NET_WM_ICON, 32 and 16 pixels a side, each the picture of
# share/icons at that size pixel for pixel (the colour of a transparent
# pixel aside).
. "$(dirname "$0")/wine_lib.sh"
icons=$(dirname "$0")/../../share/icons

for size in 16 32; do
  convert "$icons/tarnwisp-$size.png" -depth 8 rgba:- | od -An -tu1 -v |
    tr -s ' ' '\n' | sed '/^$/d' >"$work/png$size"
done

start_xvfb
start_app -geometry 300x300+10+10
net_wm_icon "$work/items"
summary=$(awk '
  FILENAME != items { png[FILENAME, FNR - 1] = $1; next }
  { item[FNR - 1] = $1; n = FNR }
  END {
    i = 0
    while (i < n) {
      w = item[i]; h = item[i + 1]; first = i + 2
      if (w != h || first + w * h > n) { print "bad entry at " i; exit }
      file = dir "/png" w
      if (!((file, 0) in png)) { printf "%d:unexpected ", w; i = first + w * h; continue }
      differ = 0
      for (p = 0; p < w * h; p++) {
        v = item[first + p]
        a = int(v / 16777216); r = int(v / 65536) % 256; g = int(v / 256) % 256; b = v % 256
        pa = png[file, 4 * p + 3]
        if (a != pa || (pa > 0 && (r != png[file, 4 * p] || g != png[file, 4 * p + 1] ||
                                   b != png[file, 4 * p + 2]))) differ++
      }
      printf "%d:%s ", w, differ ? "differs(" differ " px)" : "same"
      i = first + w * h
    }
  }' items="$work/items" dir="$work" "$work/png16" "$work/png32" "$work/items")
echo "icons: $summary"
[[ "$summary" == "32:same 16:same " ]] || fail "unexpected window icons: $summary"
quit_app
