# A clean Debian 12 root for the tests that install into one, sourced after
# a library that defines fail. The first use makes a pristine root with
# `debootstrap --variant=minbase bookworm` under the project's
# build/debian-root/ (remove it to make it again); every use copies that
# root afresh, so no test sees what another did. Needs root and Debian's
# package archive.
debian_root_cache=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")/build/debian-root

# debian_root DIR: DIR becomes a fresh copy of the pristine root.
debian_root() {
  local dir=$1 pristine=$debian_root_cache/bookworm
  mkdir -p "$debian_root_cache"
  # One maker at a time; the rename marks a root complete.
  (
    flock 9
    [[ -d "$pristine" ]] && exit 0
    rm -rf "$pristine.new"
    debootstrap --variant=minbase bookworm "$pristine.new" >"$debian_root_cache/debootstrap.log" 2>&1 &&
      mv "$pristine.new" "$pristine"
  ) 9>"$debian_root_cache/lock" ||
    { tail -n 30 "$debian_root_cache/debootstrap.log" >&2; fail "debootstrap failed"; }
  cp -a "$pristine" "$dir"
}
