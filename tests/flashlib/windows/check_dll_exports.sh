#!/usr/bin/env bash
# Compares the export table of a DLL with the list of names it must export.
set -euo pipefail
library=$1
list=$2
# The table's rows follow its "[Ordinal/Name Pointer] Table" heading: "[ n] name".
actual=$(x86_64-w64-mingw32-objdump -p "$library" |
  awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF; next} on {on = 0}' | sort -u)
expected=$(grep -v '^\s*$' "$list" | sort -u)
if [ -z "$actual" ] || [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing:/; s/^>/unexpected:/'
  exit 1
fi
