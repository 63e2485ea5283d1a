#!/usr/bin/env bash
# Creates the Wine prefix of this build folder once; later runs reuse it.
set -euo pipefail
prefix=$1
wine=$2
if [ -f "$prefix/system.reg" ]; then exit 0; fi
rm -rf "$prefix"
mkdir -p "$prefix"
WINEPREFIX=$prefix WINEDEBUG=-all "$wine" wineboot.exe --init
# wineboot returns before the server has written the registry.
WINEPREFIX=$prefix "$(dirname "$wine")/wineserver" --wait
test -f "$prefix/system.reg"
