#!/usr/bin/env bash
# Looks for the debug authentication in a library's symbol table: its
# export, its operations and commands, and any Crypto++ symbol. "absent"
# passes when none is there, "present" when the export and Crypto++ both are.
set -euo pipefail
nm=$1
library=$2
want=$3
symbols=$("$nm" "$library" | awk 'NF >= 2 {print $NF}')
if [ -z "$symbols" ]; then
  echo "no symbols in $library"
  exit 1
fi
authentication=$(grep -E 'AuthKey|AUTHKEY|ORV_CalcResponseValue|ReAuthInfo' <<<"$symbols" || true)
crypto=$(grep -F 'CryptoPP' <<<"$symbols" || true)
case $want in
  absent)
    if [ -n "$authentication$crypto" ]; then
      echo "unexpected:"
      printf '%s\n' $authentication $crypto | head -20
      exit 1
    fi ;;
  present)
    if ! grep -qx 'QMXORVCmd_AuthKey' <<<"$authentication" || [ -z "$crypto" ]; then
      echo "the authentication export or Crypto++ is missing"
      exit 1
    fi ;;
  *)
    echo "usage: $0 nm library absent|present"
    exit 2 ;;
esac
