#!/usr/bin/env bash
# Runs the host test with a temporary folder of its own and fails when the test leaves
# anything behind in it.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
TMPDIR="$tmp" "$@" || status=$?
if [ -n "$(ls -A "$tmp")" ]; then
    echo "left behind in the temporary folder:" >&2
    ls -A "$tmp" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
