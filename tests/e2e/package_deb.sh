#!/usr/bin/env bash
# The Debian package on a clean Debian 12: in a clean root made with
# debootstrap (minbase), `apt-get install ./tarnwisp_<version>_amd64.deb`
# installs it with what it depends on; `tarnwisp` from a user's PATH opens
# its window on an Xvfb of the host, draws the balls (a screenshot, kept as
# package_deb.png in the working directory, is checked) and quits on Escape;
# purging it leaves no file behind, and installing and purging it again
# changes nothing; its folders and files have the usual modes. Needs root
# and Debian's package archive; the clean root is a fresh copy of the one
# debian_root.sh keeps.
# Usage: package_deb.sh TARNWISP_DEB XPROBE
DEB=$(realpath "$1")
. "$(dirname "$0")/x11_lib.sh"
. "$(dirname "$0")/debian_root.sh"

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

# The package's own modes, whatever the umask it was built under: folders
# and the program 755, other files 644, all owned by root.
check_modes() {
  local bad
  bad=$( (dpkg-deb -c "$DEB" && dpkg-deb --ctrl-tarfile "$DEB" | tar -tvf -) |
    awk '$2 != "root/root" ||
      !($1 == "drwxr-xr-x" || $1 == "-rw-r--r--" || ($1 == "-rwxr-xr-x" && $NF == "./usr/games/tarnwisp"))')
  [[ -z $bad ]] || fail "modes or owners other than 755 folders, 644 files, root:"$'\n'"$bad"
}

# Every path in the root but the scratch and cache places, with its type.
snapshot() {
  (cd "$rootfs" && find . \( -path ./tmp -o -path ./proc -o -path ./sys -o -path ./dev \
    -o -path ./run -o -path ./var/cache -o -path ./var/log \) -prune -o -printf '%y %p\n' |
    LC_ALL=C sort)
}

echo "== the package's modes"
check_modes

echo "== a clean Debian 12 root"
debian_root "$rootfs"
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
