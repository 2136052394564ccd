#!/usr/bin/env bash
# Builds everything and runs every test: the host build with its unit, scene
# and end-to-end tests, the sanitizer build, a bounded fuzz run, and the
# Windows build with its tests under Wine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/deps.sh build test windows

echo "== host build"
cmake -S . -B build/host -DTARNWISP_WERROR=ON >/dev/null
cmake --build build/host -j"$jobs"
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
