#!/usr/bin/env bash
# The Windows build computes the same first frame as the Linux build, bit for
# bit. Usage: wine_stream.sh STREAM_DUMP_EXE HOST_STREAM_DUMP
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=-all
windows=$(wine "$1" | tr -d '\r')
host=$("$2")
echo "windows: $windows"
echo "host:    $host"
[[ -n "$host" && "$windows" == "$host" ]] || { echo "FAIL: the builds differ" >&2; exit 1; }
