#!/bin/sh
# Runs a test program with private /dev/shm and /tmp where the system lets it
# have its own mount namespace, so that the machine-wide brsa lock of one
# test run never meets another run's. A privileged run keeps the system's
# user ids, so that its tests can act as another local user; an unprivileged
# one gets a user namespace of its own. /tmp stays shared when the build
# itself lies below it; BRSA_PRIVATE_SHM=1 and BRSA_PRIVATE_TMP=1 tell the
# program which of them are its own. Elsewhere the program runs as it is and
# CTest keeps the brsa tests from running at the same time.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  isolate='unshare -m'
elif unshare -rm true 2>/dev/null; then
  isolate='unshare -rm'
else
  exec "$@"
fi
case "$(pwd)/ $1" in
  /tmp/*|*" /tmp/"*) private_tmp= ;;
  *) private_tmp='mount -t tmpfs tmpfs /tmp && export BRSA_PRIVATE_TMP=1 &&' ;;
esac
exec $isolate sh -c "mount -t tmpfs tmpfs /dev/shm && export BRSA_PRIVATE_SHM=1 && $private_tmp"' exec "$@"' isolated "$@"
