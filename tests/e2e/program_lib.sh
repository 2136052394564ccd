# Shared set-up of the end-to-end tests written once for both programs;
# sourced by each of them. Usage of a test: NAME.sh x11 TARNWISP XPROBE or
# NAME.sh wine TARNWISP_EXE XPROBE. $platform tells the two apart where they
# differ.
case "${1:-}" in
  x11 | wine) ;;
  *)
    echo "usage: $0 x11|wine PROGRAM XPROBE" >&2
    exit 2
    ;;
esac
_lib=$(dirname "${BASH_SOURCE[0]}")/$1_lib.sh
shift
. "$_lib"
