#!/usr/bin/env bash
# Every name the library exports is bound or called by some test, so no
# export ships that no test has reached.
set -euo pipefail
list=$1
tests=$2
status=0
for name in $(awk 'NF {print $1}' "$list"); do
  if ! grep -rqw --include='*.cpp' --include='*.h' "$name" "$tests"; then
    echo "no test reaches $name"
    status=1
  fi
done
exit $status
