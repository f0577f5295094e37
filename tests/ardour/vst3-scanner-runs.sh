#!/bin/sh
# Runs Ardour 7's VST3 scanner on the bundle <runs> times, <parallel> at a time, each in a
# home of its own; every run must load, describe and unload the module and exit with 0.
# Usage: vst3-scanner-runs.sh <bundle> <runs> <parallel>
# Exit status: 0 passed, 1 failed, 77 Ardour is not installed.
set -u
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
    echo "SKIP: Ardour 7 is not installed (apt-get install --no-install-recommends ardour)"
    exit 77
fi
bundle=$(realpath "$1")
runs=$2
parallel=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

seq 1 "$runs" | xargs -P "$parallel" -I{} sh -c '
    mkdir -p "$1/{}/Desktop"
    HOME="$1/{}" XDG_CACHE_HOME="$1/{}/cache" TMPDIR="$1/{}" LD_LIBRARY_PATH=/usr/lib/ardour7 \
        "$2" -f -q "$3" > "$1/{}/out.txt" 2>&1
    echo $? > "$1/{}/status"' sh "$work" "$scanner" "$bundle"

failed=0
for run in $(seq 1 "$runs"); do
    status=$(cat "$work/$run/status" 2>/dev/null || echo missing)
    if [ "$status" != 0 ]; then
        failed=$((failed + 1))
        echo "run $run: status $status"
        tail -5 "$work/$run/out.txt"
    elif ! grep -qs '<VST3Info uid=' "$work/$run/cache/ardour7/vst/"*.v3i; then
        failed=$((failed + 1))
        echo "run $run: no description of the plug-in written"
    fi
done
echo "$((runs - failed))/$runs scanner runs exited cleanly"
[ "$failed" -eq 0 ]
