#!/usr/bin/env bash
# Fuzzes the TGA loader for a bounded time. Usage: scripts/fuzz.sh [SECONDS]
# Builds the libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz, seeds the corpus with the
# fixtures of the loader's unit tests, runs for SECONDS (default 60) and
# fails on any finding; the input that caused it is left in build/fuzz/findings.
# TARNWISP_FUZZ_DIR names another build directory, absolute or relative to
# the current directory. Fails too when no seed could be written.
set -euo pipefail
dir=${TARNWISP_FUZZ_DIR:-}
if [[ -n "$dir" ]]; then
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
fi
cd "$(dirname "$0")/.."
dir=${dir:-$PWD/build/fuzz}
secs=${1:-60}

# test_image is built for the seeds it writes.
build_log=$dir/build.log
mkdir -p "$dir"
if ! { cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DTARNWISP_FUZZ=ON -DTARNWISP_BENCH=OFF \
         -DTARNWISP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$dir" --target fuzz_image test_image -j"$(nproc)"; } >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  echo "fuzz.sh: build failed; see $build_log" >&2
  exit 1
fi

corpus=$dir/corpus
seeds=$dir/seeds
findings=$dir/findings
mkdir -p "$corpus"
rm -rf "$findings" "$seeds"
mkdir -p "$findings"
# The unit tests' fixtures, written afresh every run; new inputs the fuzzer
# finds go to the corpus, the first directory.
scripts/fuzz-seeds.sh "$seeds" "$dir/tests/test_image" >/dev/null

# stderr of the target is closed (-close_fd_mask=2): the loader's rejection
# messages would flood the log; the fuzzer's own report still comes through.
log=$dir/fuzz.log
status=0
start=$SECONDS
"$dir/fuzz/fuzz_image" -max_total_time="$secs" -max_len=8192 -timeout=10 -close_fd_mask=2 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
found=$(find "$findings" -type f | wc -l)
echo "fuzz_image: ${execs:-?} executions in $((SECONDS - start)) s, $(ls "$seeds" | wc -l) seeds, corpus $(ls "$corpus" | wc -l) files, findings: $found"
if [[ $status -ne 0 || $found -ne 0 ]]; then
  tail -n 40 "$log" >&2
  echo "fuzz_image: FAILED (exit status $status); see $log and $findings" >&2
  exit 1
fi
