#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; does nothing when
# they are all present.
# Usage: scripts/deps.sh [build|test|headless|windows|package|package-test]...
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config libgl-dev libglu1-mesa-dev libx11-dev libxext-dev
            libxfixes-dev libxrender-dev libxrandr-dev libegl-dev libwayland-dev wayland-protocols
            libxkbcommon-dev)
test_pkgs=(libxdamage-dev libxres-dev libgl1-mesa-dri libgtest-dev libbenchmark-dev
           xvfb x11-utils xdotool imagemagick openbox clang libclang-rt-14-dev libstb-dev
           xcompmgr picom xfwm4 dbus-daemon weston xwayland sway i3-wm hsetroot jq
           libpng-dev file mandoc grim mutter kwin-wayland xkb-data libvtk9-dev)
headless_pkgs=(xvfb imagemagick)
package_pkgs=(dpkg-dev file lintian g++-mingw-w64-i686)
# The package tests: a clean Debian root to install into, the icon lister.
package_test_pkgs=(debootstrap icoutils unzip)
windows_pkgs=(g++-mingw-w64-i686 wine wine32:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libglu1-mesa:i386)

want=()
for group in "${@:-build}"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
    headless) want+=("${headless_pkgs[@]}") ;;
    windows) want+=("${windows_pkgs[@]}") ;;
    package) want+=("${package_pkgs[@]}") ;;
    package-test) want+=("${package_pkgs[@]}" "${package_test_pkgs[@]}") ;;
    *) echo "deps.sh: unknown group: $group" >&2; exit 2 ;;
  esac
done

# A name without an architecture is the native package (or an "all" one):
# with a foreign architecture added, dpkg lists each architecture's copy.
native=$(dpkg --print-architecture)
installed() {
  local arch=${1#*:}
  [[ "$arch" == "$1" ]] && arch="($native|all)"
  dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -Eqx "install ok installed $arch"
}

missing=()
for p in "${want[@]}"; do
  installed "$p" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing Debian packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
done
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${missing[@]}"
