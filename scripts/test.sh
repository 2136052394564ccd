#!/usr/bin/env bash
# Builds everything and runs every test: the host build with its unit, scene
# and end-to-end tests, the sanitizer build, a bounded fuzz run, the
# Windows build with its tests under Wine, and the release packages, each
# installed and run. Exits non-zero on any failure.
#   scripts/test.sh quick   the host build and its unit tests only: seconds
#                           once built, no X server, desktop or Wine
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
tier=${1:-full}
case "$tier" in
  quick) scripts/deps.sh build test ;;
  full) scripts/deps.sh build test windows package-test ;;
  *) echo "usage: scripts/test.sh [quick]" >&2; exit 2 ;;
esac

echo "== host build"
cmake -S . -B build/host -DTARNWISP_WERROR=ON >/dev/null
cmake --build build/host -j"$jobs"
if [[ $tier == quick ]]; then
  (cd build/host && ctest --output-on-failure -j"$jobs" -L unit --timeout 600)
  exit 0
fi
(cd build/host && ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build/asan -DTARNWISP_WERROR=ON -DTARNWISP_SANITIZE=ON -DTARNWISP_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -L unit --timeout 600)
# The Linux program end to end too; the GL driver's own leaks at exit come
# from modules it has already unloaded, so only memory errors count here.
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs" -L e2e --timeout 600)

echo "== fuzzing"
"$root/scripts/fuzz.sh" 60

echo "== Windows build under Wine"
"$root/scripts/test-windows.sh"

echo "== the README's install commands on a fresh Debian 12 root"
bash "$root/tests/e2e/fresh_build.sh"

# The Debian package goes into a fresh Debian 12 root (debootstrap), the
# zip's program runs in the Windows build's Wine prefix; the packages are
# built under a strict umask, which must not reach them. The source archive
# is made in a git checkout only.
echo "== release packages"
(umask 077 && "$root/scripts/package.sh")
(cd build/packages &&
  bash "$root/tests/e2e/package_deb.sh" tarnwisp_*_amd64.deb "$root/build/host/tests/xprobe" &&
  WINEPREFIX=$root/build/windows/wineprefix bash "$root/tests/e2e/package_zip.sh" \
    tarnwisp-*-win32.zip "$root/build/host/tests/xprobe")
if compgen -G "build/packages/tarnwisp-*.tar.xz" >/dev/null; then
  bash "$root/tests/e2e/package_source.sh" build/packages/tarnwisp-*.tar.xz
fi
