#!/usr/bin/env bash
# Runs a Windows test program under Wine with a COM port whose far end echoes
# what it receives: a pseudo-terminal pair, one end linked into the prefix as
# the COM port, the other end copied back onto itself.
# Usage: run_with_com.sh PREFIX WINE PORT PROGRAM ARGS...
set -euo pipefail
prefix=$1 wine=$2 port=$3
shift 3
work=$(mktemp -d)
link="$prefix/dosdevices/$(echo "$port" | tr 'A-Z' 'a-z')"
cleanup() {
  if [ -n "${echo_pid:-}" ]; then
    kill "$echo_pid" 2>/dev/null || true
    wait "$echo_pid" 2>/dev/null || true
  fi
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
socat pty,raw,echo=0,link="$work/tty" EXEC:cat &
echo_pid=$!
for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
ln -sfn "$(readlink -f "$work/tty")" "$link"
status=0
QVL_TEST_COM=$port WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$@" || status=$?
exit $status
