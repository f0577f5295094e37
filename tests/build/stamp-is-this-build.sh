#!/usr/bin/env bash
# Checks that a built program's badge time is the time it was built: the stamp inside the
# file lies at most a few minutes before the file was written. A compile reused from the
# cache would carry the time of some earlier build.
set -euo pipefail
binary=$1
stamp=$(grep -aoE 'KESTRUNE_BUILD_STAMP=[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}' "$binary" | head -n1 | cut -d= -f2)
if [ -z "$stamp" ]; then
    echo "no build stamp in $binary" >&2
    exit 1
fi
stamped=$(date -d "$stamp" +%s)
written=$(stat -c %Y "$binary")
echo "stamp: $stamp; file written $((written - stamped)) s later"
if [ $((written - stamped)) -lt 0 ] || [ $((written - stamped)) -gt 900 ]; then
    echo "the stamp is not the time of this build" >&2
    exit 1
fi
