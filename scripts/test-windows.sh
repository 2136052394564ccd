#!/usr/bin/env bash
# Cross-builds the Windows program and the portable unit tests with mingw-w64
# and runs them under Wine: the unit tests, the end-to-end tests of
# tarnwisp.exe on a private Xvfb, and the check that both builds compute the
# same first frame bit for bit. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
build=build/windows

scripts/deps.sh build test windows

echo "== host tools for the Wine tests"
cmake -S . -B build/host -DTARNWISP_WERROR=ON >/dev/null
cmake --build build/host -j"$jobs" --target stream_dump xprobe

echo "== Windows cross-build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DTARNWISP_WERROR=ON -DTARNWISP_HOST_BUILD="$root/build/host" >/dev/null
cmake --build "$build" -j"$jobs"

# The prefix the tests run in (the toolchain file and tests/win32.cmake name
# the same one).
export WINEPREFIX="$root/$build/wineprefix" WINEDEBUG=-all
echo "== Wine prefix"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  (unset DISPLAY; wineboot -i)
fi
# No window manager runs on the test displays: Wine then manages the windows
# itself instead of waiting for one to answer (which costs seconds at exit).
(unset DISPLAY; wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null)
wineserver -w

echo "== Windows tests under Wine"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600)
