#!/usr/bin/env bash
# The authentication response the library sends is the CMAC that openssl
# computes for the challenge, followed by 16 bytes 01; the emulator accepts
# it and grants the level.
set -euo pipefail
qmxhost=$1
library=$2
challenge=6bc1bee22e409f96e93d7e117393172a
key=2b7e151628aed2a6abf7158809cf4f3c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "$(sed 's/../\\x&/g' <<<"$challenge")" > "$work/challenge.bin"
mac=$(openssl mac -cipher AES-128-CBC -macopt hexkey:$key -in "$work/challenge.bin" CMAC | tr 'A-F' 'a-f')
expected=$mac$(printf '01%.0s' {1..16})
out=$("$qmxhost" "$library" init --challenge $challenge --accept "$expected" auth 1 $key)
echo "$out"
grep -qx "response $expected" <<<"$out"
grep -qx "AuthKey 0x00000000 level 1" <<<"$out"
[ "${mac:0:32}" = 070a16b46b4d4144f79bdd9dd04a287c ]
