#!/usr/bin/env bash
# The source archive: tarnwisp-<version>.tar.xz holds, in
# tarnwisp-<version>/, exactly the files git holds at the last commit, and
# the program builds from it alone.
# Usage: package_source.sh TARNWISP_TAR_XZ
. "$(dirname "$0")/plain_lib.sh"
tarball=$(realpath "$1")
repo=$(realpath "$(dirname "$0")/../..")

version=$(sed -n 's/^project(tarnwisp VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ ${tarball##*/} == "tarnwisp-$version.tar.xz" ]] || fail "named ${tarball##*/}, not tarnwisp-$version.tar.xz"
git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "needs the git checkout"

# Files and links, without the folders.
tar -tvJf "$tarball" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort >"$work/archive"
git -C "$repo" ls-tree -r --name-only HEAD | sed "s|^|tarnwisp-$version/|" | LC_ALL=C sort >"$work/git"
diff "$work/git" "$work/archive" >&2 || fail "the archive does not hold what git holds (< git, > archive)"

echo "== the program builds from the archive alone"
tar -xJf "$tarball" -C "$work"
src=$work/tarnwisp-$version
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/build.log" 2>&1 &&
  cmake --build "$src/build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" >>"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fail "the archive does not build"; }
[[ -x "$src/build/src/tarnwisp" ]] || fail "no program built"
echo "package_source: $(wc -l <"$work/archive") files, as git holds them; builds"
