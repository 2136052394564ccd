#!/usr/bin/env bash
# cmake --install puts the program, its man page and its desktop entry under
# the install prefix, inside DESTDIR when one is given.
# Usage: install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

check_tree() {
  local root=$1
  [[ -x "$root/bin/tarnwisp" ]] || fail "no program in $root/bin"
  cmp -s "$root/bin/tarnwisp" "$build/src/tarnwisp" || fail "$root/bin/tarnwisp is not the program"
  [[ -s "$root/share/man/man6/tarnwisp.6" ]] || fail "no man page in $root/share/man/man6"
  grep -q '^Exec=tarnwisp' "$root/share/applications/tarnwisp.desktop" ||
    fail "no desktop entry in $root/share/applications"
}

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/tarnwisp >/dev/null
check_tree "$work/stage/opt/tarnwisp"
[[ -z $(find "$work/stage" -path "$work/stage/opt" -prune -o -type f -print) ]] ||
  fail "files installed outside the prefix"

# Without DESTDIR the prefix alone decides.
cmake --install "$build" --prefix "$work/plain" >/dev/null
check_tree "$work/plain"
echo "installed: $(cd "$work/stage" && find . -type f | sort | tr '\n' ' ')"
