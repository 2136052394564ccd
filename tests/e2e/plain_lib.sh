# What the tests without an X server share (install, packages, fresh
# builds): strict mode, a scratch folder removed at exit, and fail.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
