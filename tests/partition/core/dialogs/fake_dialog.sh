#!/bin/sh
# Stands in for a desktop dialog program: records its name and arguments
# (each ended by a NUL byte, one call per line) and exits with the status
# the test asked for.
{
    printf '%s\0' "${0##*/}" "$@"
    printf '\n'
} >> "$FAKE_DIALOG_LOG"
exit "${FAKE_DIALOG_STATUS:-0}"
