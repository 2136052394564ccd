#!/usr/bin/env bash
# Builds the Linux program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTARNWISP_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target tarnwisp
exec build/release/src/tarnwisp "$@"
