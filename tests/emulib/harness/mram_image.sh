#!/usr/bin/env bash
# An image made by srec_cat, downloaded into code MRAM, is programmed through
# the authenticated boot connection and equals its binary.
set -euo pipefail
qmxhost=$1
library=$2
challenge=000102030405060708090a0b0c0d0e0f
key=2b7e151628aed2a6abf7158809cf4f3c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
srec_cat -generate 0x00000000 0x00004000 -random -o "$work/m.hex" -intel
srec_cat "$work/m.hex" -intel -o "$work/e.bin" -binary
printf "$(sed 's/../\\x&/g' <<<"$challenge")" > "$work/challenge.bin"
mac=$(openssl mac -cipher AES-128-CBC -macopt hexkey:$key -in "$work/challenge.bin" CMAC | tr 'A-F' 'a-f')
expected=$mac$(printf '01%.0s' {1..16})
out=$("$qmxhost" "$library" init mram --challenge $challenge --accept "$expected" auth 1 $key \
      download "$work/e.bin" 0 dumptarget 0 0x4000 "$work/m.bin")
echo "$out"
grep -qx "DOWNLOAD 0x00000000 0x00000000" <<<"$out"
grep -qE "^cmds .* 285D 2861( 285F)+ 285D" <<<"$out"
cmp "$work/e.bin" "$work/m.bin"
