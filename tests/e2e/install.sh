#!/usr/bin/env bash
# cmake --install puts the program, its man page, its desktop entry, its
# icons and its copyright file under the install prefix, inside DESTDIR when
# one is given, readable by everyone whatever the umask.
# Usage: install.sh BUILD_DIR
. "$(dirname "$0")/plain_lib.sh"
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")

# The copyright file's licence text is the LICENSE file's terms, each line
# indented and each blank line inside them " .", none before or after them.
check_licence() {
  local terms text
  terms=$(grep -Ev '^(MIT License|Copyright .*)$' "$source/LICENSE" | sed -e '/./,$!d' | sed -e 's/^$/./')
  text=$(sed -n '/^License: Expat$/,/^$/p' "$1" | sed -e '1d' -e '/^$/d' -e 's/^ //')
  [[ $text == "$terms" ]] || fail "the copyright file's licence text is not LICENSE's terms:"$'\n'"$text"
}

check_tree() {
  local root=$1
  [[ -x "$root/bin/tarnwisp" ]] || fail "no program in $root/bin"
  cmp -s "$root/bin/tarnwisp" "$build/src/tarnwisp" || fail "$root/bin/tarnwisp is not the program"
  gzip -dc "$root/share/man/man6/tarnwisp.6.gz" | grep -q "^\.TH TARNWISP 6 .*\"tarnwisp $version\"" ||
    fail "no man page of version $version in $root/share/man/man6"
  grep -q '^Exec=tarnwisp' "$root/share/applications/tarnwisp.desktop" ||
    fail "no desktop entry in $root/share/applications"
  grep -qx 'Icon=tarnwisp' "$root/share/applications/tarnwisp.desktop" ||
    fail "the desktop entry names no icon"
  local size
  for size in 16 32 48 64 128 256; do
    file "$root/share/icons/hicolor/${size}x$size/apps/tarnwisp.png" |
      grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
      fail "no $size-pixel icon in $root/share/icons/hicolor"
  done
  grep -q '^Copyright: .*the tarnwisp authors$' "$root/share/doc/tarnwisp/copyright" ||
    fail "no copyright file in $root/share/doc/tarnwisp"
  check_licence "$root/share/doc/tarnwisp/copyright"
  local modes
  modes=$(cd "$root" && find . -printf '%y %m %p\n' | LC_ALL=C sort -k3 |
    grep -Ev '^(d 755|f 644) |^f 755 \./bin/tarnwisp$') || true
  [[ -z $modes ]] || fail "modes other than 755 for folders and the program, 644 for files:"$'\n'"$modes"
}

# A strict umask must not reach what is installed.
(umask 077 && DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/tarnwisp >/dev/null)
check_tree "$work/stage/opt/tarnwisp"
[[ -z $(find "$work/stage" -path "$work/stage/opt" -prune -o -type f -print) ]] ||
  fail "files installed outside the prefix"

# Folders holding anything else keep their modes.
mkdir -p -m 700 "$work/shared/share"
touch "$work/shared/share/other"
(umask 077 && cmake --install "$build" --prefix "$work/shared" >/dev/null)
[[ $(stat -c %a "$work/shared/share") == 700 ]] || fail "the install opened a folder it shares"
[[ $(stat -c %a "$work/shared/share/applications") == 755 ]] || fail "the install left its own folder closed"

# Without DESTDIR the prefix alone decides.
cmake --install "$build" --prefix "$work/plain" >/dev/null
check_tree "$work/plain"
echo "installed: $(cd "$work/stage" && find . -type f | sort | tr '\n' ' ')"
