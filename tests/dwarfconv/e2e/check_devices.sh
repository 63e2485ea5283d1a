#!/usr/bin/env bash
# An output named by a device or a FIFO takes the bytes where it is: the run
# ends 0, a reader of the FIFO gets the Linux build's output byte for byte,
# and the FIFO is still a FIFO.
#
#   check_devices.sh INPUT WORK NATIVE_CONVERTER [--drive Z:] -- CONVERTER...
set -uo pipefail
input=$1 work=$2 native=$3
shift 3
drive=
if [ "$1" == "--drive" ]; then drive=$2; shift 2; fi
shift
converter=("$@")
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
rm -rf "$work" && mkdir -p "$work"

"$native" "$input" "$work/expected.elf" >/dev/null || fail "the Linux build's converter: exit status $?"

"${converter[@]}" "$drive$input" NUL >"$work/nul.log" || fail "NUL: exit status $?"

mkfifo "$work/fifo"
timeout 120 cat "$work/fifo" >"$work/read.elf" &
reader=$!
"${converter[@]}" "$drive$input" "$drive$work/fifo" >"$work/fifo.log" || fail "FIFO: exit status $?"
# A FIFO that was replaced leaves its reader waiting: end it.
[ -p "$work/fifo" ] || { fail "the FIFO was replaced"; kill "$reader" 2>/dev/null; }
wait "$reader"
cmp -s "$work/expected.elf" "$work/read.elf" || fail "the FIFO's reader did not get the output"

[ $failures -eq 0 ] && echo "all device outputs as expected"
exit $((failures > 0))
