#!/usr/bin/env bash
# The Debian package on a clean Debian 12: in a root made afresh with
# debootstrap (minbase), `apt-get install ./tarnwisp_<version>_amd64.deb`
# installs it with what it depends on; `tarnwisp` from a user's PATH opens
# its window on an Xvfb of the host, draws the balls (a screenshot, kept as
# package_deb.png in the working directory, is checked) and quits on Escape;
# purging it leaves no file behind, and installing and purging it again
# changes nothing. Needs root and Debian's package archive; nothing is kept
# between runs.
# Usage: package_deb.sh TARNWISP_DEB XPROBE
DEB=$(realpath "$1")
. "$(dirname "$0")/x11_lib.sh"

[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot)"
rootfs=$work/root
deb_name=${DEB##*/}

in_root() {
  chroot "$rootfs" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
}

apt_in_root() {
  in_root apt-get -o Acquire::Retries=3 -y -q "$@" >>"$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log" >&2; fail "apt-get $* failed"; }
}

# Every path in the root but the scratch and cache places, with its type.
snapshot() {
  (cd "$rootfs" && find . \( -path ./tmp -o -path ./proc -o -path ./sys -o -path ./dev \
    -o -path ./run -o -path ./var/cache -o -path ./var/log \) -prune -o -printf '%y %p\n' |
    LC_ALL=C sort)
}

echo "== a clean Debian 12 root"
debootstrap --variant=minbase bookworm "$rootfs" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
cp "$DEB" "$rootfs/tmp/"
in_root useradd --create-home player

echo "== apt-get install ./$deb_name"
apt_in_root update
in_root sh -c "cd /tmp && apt-get -o Acquire::Retries=3 -y -q install ./$deb_name" \
  >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "the package did not install"; }
in_root dpkg-query -W -f='${Status}\n' tarnwisp | grep -qx 'install ok installed' ||
  fail "tarnwisp is not installed"
in_root dpkg -L tarnwisp >"$work/files"
for f in /usr/share/man/man6/tarnwisp.6.gz /usr/share/applications/tarnwisp.desktop \
  /usr/share/icons/hicolor/48x48/apps/tarnwisp.png /usr/share/doc/tarnwisp/copyright; do
  grep -qx "$f" "$work/files" || fail "the package has no $f"
done

echo "== tarnwisp from the user's PATH"
root_colour=ff00ff # nothing the balls reflect is pure magenta
start_xvfb
"$XPROBE" rootbg "$root_colour"
# The X server listens on an abstract socket too, which a chroot reaches.
as_player() {
  chroot --userspec=player:player "$rootfs" env -i HOME=/home/player DISPLAY="$DISPLAY" \
    sh -lc "$1"
}
found=$(as_player 'command -v tarnwisp') || fail "tarnwisp is not on the user's PATH"
echo "found on PATH: $found"
program_cmd=(as_player)
run_app 'exec tarnwisp -geometry 600x600+200+100'
find_app_window 20
wait_for 10 is_mapped || fail "window never mapped"
wait_for 10 is_shaped || fail "no shape"
sleep 0.5
check_shot package_deb.png "$root_colour"
quit_app
has_pixel_format_line || fail "no pixel format line"

echo "== apt-get purge tarnwisp"
apt_in_root purge tarnwisp
in_root dpkg-query -W -f='${Status}\n' tarnwisp 2>/dev/null | grep -q 'ok installed' &&
  fail "tarnwisp is still installed"
while read -r f; do
  [[ -d "$rootfs$f" && ! -L "$rootfs$f" ]] && continue # shared directories stay
  [[ -e "$rootfs$f" || -L "$rootfs$f" ]] && fail "purge left $f"
done <"$work/files"
[[ ! -e "$rootfs/usr/share/doc/tarnwisp" ]] || fail "purge left /usr/share/doc/tarnwisp"
snapshot >"$work/after-purge"

echo "== installed and purged again, the root is as it was"
in_root sh -c "cd /tmp && apt-get -y -q install ./$deb_name" >>"$work/apt.log" 2>&1 ||
  fail "the package did not install again"
apt_in_root purge tarnwisp
snapshot >"$work/after-second-purge"
diff "$work/after-purge" "$work/after-second-purge" >&2 || fail "installing and purging changed the root"
echo "package_deb: installed, ran, purged cleanly"
