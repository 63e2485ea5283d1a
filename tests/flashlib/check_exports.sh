#!/usr/bin/env bash
# Compares the dynamic symbols a library defines with the list it must export.
set -euo pipefail
library=$1
list=$2
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort -u)
expected=$(grep -v '^\s*$' "$list" | sort -u)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing:/; s/^>/unexpected:/'
  exit 1
fi
