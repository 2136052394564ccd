#!/usr/bin/env bash
# Writes the fuzzer's seeds. Usage: scripts/fuzz-seeds.sh DIR TEST_IMAGE
# Runs the loader's unit tests (TEST_IMAGE), which write every small fixture
# they load into DIR: absolute or relative to the current directory, new or
# empty. Fails when no seed was written. A failing test is only noted: its
# verdict belongs to ctest, here only the files matter.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 DIR TEST_IMAGE" >&2
  exit 2
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
if [[ -n "$(ls -A "$dir")" ]]; then
  echo "fuzz-seeds.sh: $dir is not empty" >&2
  exit 1
fi
TARNWISP_TGA_SEED_DIR=$dir "$2" >/dev/null 2>&1 ||
  echo "fuzz-seeds.sh: note: $2 failed while writing the seeds" >&2
seeds=$(find "$dir" -maxdepth 1 -type f -name '*.tga' | wc -l)
if ((seeds == 0)); then
  echo "fuzz-seeds.sh: no seed was written to $dir" >&2
  exit 1
fi
echo "fuzz-seeds.sh: $seeds seeds in $dir"
