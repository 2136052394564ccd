#!/usr/bin/env bash
# The README's "Installing (Linux)" commands on a fresh Debian 12 that has
# only what `scripts/deps.sh build` installs: in a clean root
# (debian_root.sh), the source tree as git lists it (the working tree's
# files, committed or not), `scripts/deps.sh build`, then that section's
# commands exactly as the README gives them. The program, its man page,
# desktop entry, icons and copyright file must be installed under
# /usr/local, readable by everyone, and the program must find every
# library it links. Needs root and Debian's package archive.
# Usage: fresh_build.sh [SOURCE_DIR]   (default: this tree)
. "$(dirname "$0")/plain_lib.sh"
src=$(realpath "${1:-$(dirname "$0")/../..}")
. "$(dirname "$0")/debian_root.sh"

[[ $(id -u) -eq 0 ]] || fail "needs root (debootstrap, chroot)"
rootfs=$work/root

in_root() {
  chroot "$rootfs" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root DEBIAN_FRONTEND=noninteractive "$@"
}

# The commands of the README's "Installing (Linux)" section: its indented
# lines, up to the next section.
readme_commands() {
  awk '/^## / { on = ($0 == "## Installing (Linux)"); next } on && /^    / { sub(/^    /, ""); print }' \
    "$src/README.md"
}

echo "== a clean Debian 12 root"
debian_root "$rootfs"
mkdir -p "$rootfs/src/tarnwisp"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e "$f" ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$rootfs/src/tarnwisp"
else
  (cd "$src" && tar --exclude=./build -cf - .) | tar -xf - -C "$rootfs/src/tarnwisp"
fi

echo "== scripts/deps.sh build"
in_root sh -c 'cd /src/tarnwisp && scripts/deps.sh build' >"$work/deps.log" 2>&1 ||
  { tail -n 30 "$work/deps.log" >&2; fail "scripts/deps.sh build failed"; }

commands=$(readme_commands)
[[ $commands == *"cmake --install"* ]] || fail "no install commands in the README: $commands"
echo "== the README's commands:"
echo "$commands"
in_root sh -ec "cd /src/tarnwisp && $commands" >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fail "the README's commands failed"; }

echo "== what they installed"
expected="bin/tarnwisp
share/applications/tarnwisp.desktop
share/doc/tarnwisp/changelog.gz
share/doc/tarnwisp/copyright"
for size in 16 32 48 64 128 256; do
  expected+=$'\n'"share/icons/hicolor/${size}x$size/apps/tarnwisp.png"
done
expected+=$'\n'"share/man/man6/tarnwisp.6.gz"
installed=$(cd "$rootfs/usr/local" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $installed == "$(LC_ALL=C sort <<<"$expected")" ]] ||
  fail "installed under /usr/local:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"
unreadable=$(cd "$rootfs/usr/local" && find . \( -type d ! -perm -o=rx \) -o \( -type f ! -perm -o=r \) -printf '%m %p\n')
[[ -z $unreadable ]] || fail "not readable by everyone:"$'\n'"$unreadable"
in_root ldd /usr/local/bin/tarnwisp >"$work/ldd" || fail "ldd failed"
! grep -q 'not found' "$work/ldd" || fail "missing libraries: $(grep 'not found' "$work/ldd")"
echo "fresh_build: the README's commands build and install on a fresh Debian 12"
