#!/usr/bin/env bash
# The Windows zip: tarnwisp-<version>-win32/ with tarnwisp.exe, README.txt
# and LICENSE.txt (the repository's texts with Windows line ends); the
# program needs only system DLLs, carries the icon (every size of
# share/icons/tarnwisp.ico) and the version information of the zip's name,
# and, run from the unpacked zip under Wine, draws the balls (a screenshot,
# kept as package_zip.png in the working directory, is checked) and quits
# on Escape.
# Usage: package_zip.sh TARNWISP_ZIP XPROBE   (WINEPREFIX as for wine_*.sh)
zip=$(realpath "$1")
xprobe=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
version=${zip##*/tarnwisp-}
version=${version%-win32.zip}
set -- "$(mktemp -d)/tarnwisp-$version-win32/tarnwisp.exe" "$xprobe"
unpacked=$(dirname "$(dirname "$1")")
. "$(dirname "$0")/wine_lib.sh"
trap 'cleanup; rm -rf "$unpacked"' EXIT
dir=$unpacked/tarnwisp-$version-win32

echo "== the zip's contents"
unzip -q "$zip" -d "$unpacked"
listing=$(cd "$unpacked" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[[ "$listing" == "./tarnwisp-$version-win32/LICENSE.txt ./tarnwisp-$version-win32/README.txt ./tarnwisp-$version-win32/tarnwisp.exe " ]] ||
  fail "unexpected files in the zip: $listing"
for pair in README.md:README.txt LICENSE:LICENSE.txt; do
  text=$dir/${pair#*:}
  [[ $(grep -c $'\r$' "$text") == $(wc -l <"$text") ]] || fail "${pair#*:} has lines without CR LF"
  tr -d '\r' <"$text" | cmp -s - "$src/${pair%%:*}" || fail "${pair#*:} is not ${pair%%:*}"
done

echo "== the program's imports and resources"
dlls=$(i686-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort |
  tr '\n' ' ')
echo "imports: $dlls"
for dll in $dlls; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | OPENGL32.DLL | GLU32.DLL | WINMM.DLL | MSVCRT.DLL) ;;
    *) fail "tarnwisp.exe needs $dll, which Windows does not have" ;;
  esac
done
wrestool -l "$EXE" >"$work/resources"
cat "$work/resources"
grep -q -- '--type=14 .*\[type=group_icon' "$work/resources" || fail "no icon in tarnwisp.exe"
grep -q -- '--type=16 .*\[type=version' "$work/resources" || fail "no version in tarnwisp.exe"
wrestool -x --type=14 "$EXE" >"$work/icon.ico"
diff <(icotool -l "$src/share/icons/tarnwisp.ico") <(icotool -l "$work/icon.ico") >&2 ||
  fail "the icon in tarnwisp.exe is not share/icons/tarnwisp.ico"
strings_=$(wrestool -x --raw --type=16 "$EXE" | strings -el | paste -sd'|')
for field in FileVersion ProductVersion; do
  [[ "$strings_" == *"|$field|$version|"* ]] || fail "$field is not $version: $strings_"
done

echo "== run from the zip under Wine"
root_colour=ff00ff # nothing the balls reflect is pure magenta
start_xvfb
"$XPROBE" rootbg "$root_colour"
start_app -geometry 600x600+200+100
wait_for 10 is_shaped || fail "no shape"
sleep 0.5
check_shot package_zip.png "$root_colour"
press Escape
app_wait 20
[[ "$status" == 0 ]] || fail "tarnwisp.exe ended with status $status after Escape"
has_pixel_format_line || fail "no pixel format line"
echo "package_zip: unpacked, checked and ran"
