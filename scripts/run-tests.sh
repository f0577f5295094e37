#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, host, page and end-to-end tests through
# ctest (which also installs the page tests' npm packages), then the sanitizer runs
# (ThreadSanitizer stress, ASan/UBSan fuzzing), then the Windows build's tests under Wine.
# Each stage says when it starts; the end gives each stage's time.
#
# With 6 cores or more the Windows stage (its own build tree, MinGW and Wine) runs beside the
# sanitizer runs and the Linux ctest, its output kept in build-windows.log and shown when it
# ends; KESTRUNE_PARALLEL_STAGES=0 or 1 says no or yes whatever the cores.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
times=""
# stage <name> <command...>: runs the command and notes its time.
stage() {
    local name=$1 began
    shift
    began=$(date +%s)
    echo "== stage: $name (at $((began - start)) s)"
    "$@"
    times+="$(printf '%6d s  %s' $(( $(date +%s) - began )) "$name")"$'\n'
}

cores=$(nproc)
parallel=${KESTRUNE_PARALLEL_STAGES:-$([ "$cores" -ge 6 ] && echo 1 || echo 0)}

stage "set-up check" scripts/install-deps.sh
stage "plain build (with the validators)" scripts/build.sh

windows=""
if [ "$parallel" = 1 ]; then
    # Half the cores each: the sanitized trees and the Windows tree compile at the same time.
    export KESTRUNE_JOBS=$(( cores / 2 ))
    winStart=$(date +%s)
    scripts/run-windows-tests.sh > build-windows.log 2>&1 &
    windows=$!
    trap 'kill "$windows" 2>/dev/null || true' EXIT
    echo "== stage: Windows, beside the others (output in build-windows.log)"
fi

stage "sanitizer runs" tests/stress/run-sanitized.sh
stage "ctest on the plain build" bash -c 'cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600'

# The Windows deliverables, cross-built with MinGW-w64 and tested under Wine.
if [ -n "$windows" ]; then
    status=0
    wait "$windows" || status=$?
    trap - EXIT
    cat build-windows.log
    times+="$(printf '%6d s  %s' $(( $(date +%s) - winStart )) "Windows (beside the others, until all ended)")"$'\n'
    [ "$status" -eq 0 ] || { echo "The Windows stage failed (exit status $status)"; exit "$status"; }
else
    stage "Windows" scripts/run-windows-tests.sh
fi

echo "== Stage times on $cores cores:"
printf '%s' "$times"
echo "$(( $(date +%s) - start )) s in all"
