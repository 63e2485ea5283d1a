#!/usr/bin/env bash
# Runs a Windows test program under Wine in the build's prefix:
#   run_on_wine.sh PREFIX WINE PROGRAM [ARGUMENTS...]
# Under load Wine now and then ends a start before the program runs: nothing
# is printed (a test program prints its first line at once) and the status
# is not 0. Such a start is tried once more; a program that ran keeps its
# own result. What the program writes to standard error stays there, after
# its standard output, and the word of a second start goes there too, so a
# caller that judges the output sees only the program's.
set -uo pipefail
prefix=$1 wine=$2
shift 2
log=$(mktemp) errors=$(mktemp)
trap 'rm -f "$log" "$errors"' EXIT
for try in 1 2; do
  WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$@" 2>"$errors" | tee "$log"
  status=${PIPESTATUS[0]}
  cat "$errors" >&2
  if [ "$status" -eq 0 ] || [ -s "$log" ] || [ -s "$errors" ] || [ "$try" -eq 2 ]; then exit "$status"; fi
  echo "Wine ended the start of $1 with status $status before it printed anything: starting it again" >&2
done
