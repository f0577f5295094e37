#!/usr/bin/env bash
# Cross-builds the Windows deliverables and tests (scripts/build-windows.sh) and runs the
# tests under Wine: processor, shared record, platform and page-location tests, local
# serving, page messages and scripts, the web view and its holder without a WebView2
# runtime, the JUCE host test loading the Windows VST3, two Wine processes sharing the
# record, and the standalone program's window on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
scripts/build-windows.sh
built=$(date +%s)

# One Wine prefix inside the build folder, made once; its server stays up for the whole run
# so that each test program starts quickly.
export WINEPREFIX="$PWD/build-windows/wineprefix"
export WINEDEBUG=-all
scripts/windows/wine-run.sh cmd /c exit 0 # makes the prefix on first use (wineboot -i)
wineserver -w # until the server of that first run has ended
wineserver -p </dev/null >/dev/null 2>&1
trap 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true' EXIT

cd build-windows
# The standalone window test goes first: the session's desktop is made by the first program
# that opens a window, and it must be made with that test's display.
ctest --output-on-failure -R '^standalone_window$'
ctest --output-on-failure -E '^standalone_window$' -j"${KESTRUNE_JOBS:-$(nproc)}" --timeout 300
echo "run-windows-tests: build $((built - start)) s, tests $(( $(date +%s) - built )) s"
