#!/usr/bin/env bash
# A whole programming job under Wine against a simulated ORV device. The device
# program, a native program of the Linux build, answers on a pseudo-terminal
# that is linked into the prefix as the COM port; the Windows test program
# programs an Intel HEX file that srec_cat made; once the device has stopped,
# its flash must equal what srec_cat makes of the same file over the device's
# areas, unprogrammed bytes as 0xFF.
# Usage: run_orv_job_on_com.sh PREFIX WINE PORT DEVICE PROGRAM ARGS...
set -euo pipefail
prefix=$1 wine=$2 port=$3 device=$4
shift 4
if [ ! -x "$device" ]; then
  echo "no device program at $device: build the Linux build first" >&2
  exit 1
fi
work=$(mktemp -d)
link="$prefix/dosdevices/$(echo "$port" | tr 'A-Z' 'a-z')"
cleanup() {
  if [ -n "${device_pid:-}" ]; then
    kill "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
  fi
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT

srec_cat -generate 0xFFFFE100 0xFFFFF302 -repeat-string 'orv-job;' -generate 0x100010 0x100093 -constant 0x5A \
  -generate 0xFF7FFFF0 0xFF800000 -repeat-data 1 2 3 -o "$work/in.hex" -intel

# The device says its terminal on the first line and its areas on the second.
: >"$work/device.txt"
"$device" "$work/flash.bin" >>"$work/device.txt" &
device_pid=$!
for _ in $(seq 200); do
  [ "$(wc -l <"$work/device.txt")" -ge 2 ] && break
  kill -0 "$device_pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$(wc -l <"$work/device.txt")" -lt 2 ]; then
  echo "the device program did not start" >&2
  exit 1
fi
{ read -r tty; read -r -a areas; } <"$work/device.txt"
ln -sfn "$tty" "$link"

# The prefix's server, started here with its output discarded unless one runs
# already: started by the program, it writes its whole object table into the
# test's output when it ends.
WINEPREFIX=$prefix "$(dirname "$wine")/wineserver" >/dev/null 2>&1 || true
status=0
QVL_TEST_COM=$port QVL_TEST_INPUT="Z:$work/in.hex" WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$@" || status=$?
kill -TERM "$device_pid"
device_status=0
wait "$device_pid" || device_status=$?
device_pid=
[ "$status" -eq 0 ] || exit "$status"
if [ "$device_status" -ne 0 ]; then
  echo "the device program ended with $device_status" >&2
  exit 1
fi

: >"$work/expected.bin"
for ((i = 0; i < ${#areas[@]}; i += 2)); do
  start=$((16#${areas[i]}))
  size=$((16#${areas[i + 1]} - start + 1))
  srec_cat "$work/in.hex" -intel -offset -$start -crop 0 $size -fill 0xFF 0 $size -o "$work/area.bin" -binary
  cat "$work/area.bin" >>"$work/expected.bin"
done
cmp "$work/expected.bin" "$work/flash.bin"
