#!/usr/bin/env bash
# Compares the symbols a shared library defines, with their kinds (FUNC or
# OBJECT), with the list it must export, and checks its SONAME.
set -euo pipefail
library=$1
list=$2
soname=$3
actual=$(readelf -W --dyn-syms "$library" | awk '$7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") {sub(/@.*/, "", $8); print $8, $4}' | sort -u)
expected=$(grep -v '^\s*$' "$list" | sort -u)
status=0
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing:/; s/^>/unexpected:/'
  status=1
fi
if ! readelf -d "$library" | grep -q "Library soname: \[$soname\]"; then
  echo "SONAME is not $soname"
  status=1
fi
exit $status
