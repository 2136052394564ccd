#!/usr/bin/env bash
# The fuzzer's seeds: scripts/fuzz-seeds.sh writes the loader tests'
# fixtures into an absolute or a relative directory, and fails when none
# arrives; the loader tests fail when a seed cannot be written.
# Usage: fuzz_seeds.sh SOURCE_DIR TEST_IMAGE
set -uo pipefail
seeds_script=$1/scripts/fuzz-seeds.sh
test_image=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# seeds_in DIR: how many seeds DIR holds.
seeds_in() { find "$1" -maxdepth 1 -type f -name '*.tga' | wc -l; }

# Where the seeds go: an absolute path, a path relative to the current
# directory, a directory that exists already (empty).
mkdir -p "$work/cwd" "$work/empty"
for case in "absolute:$work/abs:$work/abs" "relative:rel/seeds:$work/cwd/rel/seeds" \
  "existing:$work/empty:$work/empty"; do
  IFS=: read -r name arg where <<<"$case"
  out=$(cd "$work/cwd" && "$seeds_script" "$arg" "$test_image" 2>&1) || fail "$name: $out"
  n=$([[ -d "$where" ]] && seeds_in "$where" || echo 0)
  ((n > 0)) || fail "$name: no seeds in $where ($out)"
  echo "$name: $n seeds"
done

# A test program that writes nothing leaves no seed: that is a failure.
if out=$("$seeds_script" "$work/none" true 2>&1); then
  fail "no seed written, yet success: $out"
fi
grep -q "no seed was written" <<<"$out" || fail "no seed written: $out"

# A directory with files in it is not taken: the count would be wrong.
mkdir -p "$work/full" && touch "$work/full/old.tga"
"$seeds_script" "$work/full" "$test_image" >/dev/null 2>&1 && fail "non-empty directory taken"

# The loader tests themselves fail when their seeds cannot be written.
if TARNWISP_TGA_SEED_DIR=$work/missing/dir "$test_image" >"$work/log" 2>&1; then
  fail "test_image passed without writing its seeds"
fi
grep -q "cannot write the seed $work/missing/dir/" "$work/log" ||
  fail "test_image does not say which seed it could not write"

((failures == 0)) || exit 1
echo "fuzz seeds: all cases passed"
