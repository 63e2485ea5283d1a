#!/bin/sh
# Runs a test program with private /dev/shm and /tmp where the system lets an
# unprivileged user have its own mount namespace, so that the machine-wide
# brsa lock of one test run never meets another run's. Elsewhere the program
# runs as it is and CTest keeps the brsa tests from running at the same time.
if unshare -rm true 2>/dev/null; then
  exec unshare -rm sh -c 'mount -t tmpfs tmpfs /dev/shm && mount -t tmpfs tmpfs /tmp && exec "$@"' isolated "$@"
fi
exec "$@"
