#!/usr/bin/env bash
# The plain package targets of a build tree that installs the program in
# bin (the README's build): `package` and `package_source` run cpack with
# the tree's CPackConfig.cmake and CPackSourceConfig.cmake; each must end
# with an error naming scripts/package.sh and leave no package behind
# (neither a .deb of the games section holding no game nor an archive of
# the whole tree).
# Usage: package_targets.sh BUILD_DIR
. "$(dirname "$0")/plain_lib.sh"
build=$1

grep -qx 'CMAKE_INSTALL_BINDIR:PATH=bin' "$build/CMakeCache.txt" ||
  fail "the tree does not install the program in bin"
for config in CPackConfig CPackSourceConfig; do
  status=0
  mkdir -p "$work/$config"
  cpack --config "$build/$config.cmake" -B "$work/$config" >"$work/log" 2>&1 || status=$?
  ((status != 0)) || fail "$config: cpack succeeded: $(cat "$work/log")"
  grep -q 'scripts/package.sh' "$work/log" || fail "$config: no pointer to scripts/package.sh: $(cat "$work/log")"
  made=$(find "$work/$config" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar*' -o -name '*.zip' \))
  [[ -z $made ]] || fail "$config: cpack left $made"
done
echo "package_targets: both point to scripts/package.sh"
