#!/usr/bin/env bash
# The texts a Windows test wrote as UTF-16LE, one per line, converted by
# iconv: each file must convert whole and hold the expected number of rows.
set -euo pipefail
folder=$1
rows=$2
for language in english japanese; do
  lines=$(iconv -f UTF-16LE -t UTF-8 "$folder/$language.txt" | wc -l)
  if [ "$lines" -ne "$rows" ]; then
    echo "$language: $lines rows, expected $rows" >&2
    exit 1
  fi
done
