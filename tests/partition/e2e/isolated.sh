#!/bin/sh
# Runs a test program with private /dev/shm and /tmp where the system lets an
# unprivileged user have its own mount namespace, so that the machine-wide
# brsa lock of one test run never meets another run's. /tmp stays shared when
# the build itself lies below it; BRSA_PRIVATE_SHM=1 and BRSA_PRIVATE_TMP=1
# tell the program which of them are its own. Elsewhere the program runs as
# it is and CTest keeps the brsa tests from running at the same time.
if unshare -rm true 2>/dev/null; then
  case "$(pwd)/ $1" in
    /tmp/*|*" /tmp/"*) private_tmp= ;;
    *) private_tmp='mount -t tmpfs tmpfs /tmp && export BRSA_PRIVATE_TMP=1 &&' ;;
  esac
  exec unshare -rm sh -c "mount -t tmpfs tmpfs /dev/shm && export BRSA_PRIVATE_SHM=1 && $private_tmp"' exec "$@"' isolated "$@"
fi
exec "$@"
