#!/usr/bin/env bash
# Builds the release packages into build/packages:
#   tarnwisp_<version>_amd64.deb  the Linux program, its man page, desktop
#                                 entry, icons and copyright file; checked
#                                 with lintian, which must report no errors
#                                 and no warnings;
#   tarnwisp-<version>-win32.zip  the statically linked Windows program, the
#                                 README and the licence;
#   tarnwisp-<version>.tar.xz     the sources: the files git holds at the
#                                 last commit, in tarnwisp-<version>/.
# Usage: scripts/package.sh [deb] [zip] [source]
#   (when none is named: all three, the sources only in a git checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
out=$root/build/packages
version=$(sed -n 's/^project(tarnwisp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
in_git() { git rev-parse --is-inside-work-tree >/dev/null 2>&1; }
kinds=("$@")
if [[ ${#kinds[@]} -eq 0 ]]; then
  kinds=(deb zip)
  in_git && kinds+=(source)
fi

scripts/deps.sh build package
mkdir -p "$out"

# The packages carry the time of the last commit, not the time of the build.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]] && in_git; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

build_deb() {
  local dir=build/package/linux
  # Debian's hardening flags; games go in /usr/games.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_BINDIR=games >/dev/null
  cmake --build "$dir" -j"$jobs"
  rm -f "$dir"/tarnwisp_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local deb status=0
  deb=$(ls "$dir"/tarnwisp_*_amd64.deb)
  cp "$deb" "$out/"
  deb=$out/${deb##*/}
  chmod 644 "$deb"
  lintian --fail-on error,warning --info "$deb" >"$dir/lintian.log" 2>&1 || status=$?
  echo "lintian $deb:"
  grep -v 'running with root privileges' "$dir/lintian.log" || true
  ((status == 0)) || { echo "package.sh: lintian reports errors or warnings" >&2; exit 1; }
  echo "built: $deb"
}

build_zip() {
  local dir=build/package/windows
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target tarnwisp
  rm -f "$dir"/tarnwisp-*-win32.zip
  (cd "$dir" && cpack -G ZIP >/dev/null)
  local zip
  zip=$(ls "$dir"/tarnwisp-*-win32.zip)
  cp "$zip" "$out/"
  chmod 644 "$out/${zip##*/}"
  echo "built: $out/${zip##*/}"
}

build_source() {
  in_git || { echo "package.sh: the source archive needs a git checkout" >&2; exit 1; }
  local tar=$out/tarnwisp-$version.tar.xz
  git diff --quiet HEAD 2>/dev/null ||
    echo "package.sh: uncommitted changes are not in the source archive" >&2
  git archive --format=tar --prefix="tarnwisp-$version/" HEAD | xz -9 >"$tar"
  chmod 644 "$tar"
  echo "built: $tar"
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    deb) rm -f "$out"/tarnwisp_*.deb; build_deb ;;
    zip) rm -f "$out"/tarnwisp-*-win32.zip; build_zip ;;
    source) rm -f "$out"/tarnwisp-*.tar.xz; build_source ;;
    *) echo "package.sh: unknown package: $kind (deb, zip or source)" >&2; exit 2 ;;
  esac
done
