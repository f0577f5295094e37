#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own Wine prefix (inside the build
# folder, made on first use). Arguments that name existing files of this machine are passed
# as Windows paths (drive Z: is the root folder).
#
#   scripts/windows/wine-run.sh program.exe [arguments...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$(cd "$here/../.." && pwd)/build-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # One prefix creation at a time, also when tests start in parallel.
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1 </dev/null
        "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    ) 9>"$WINEPREFIX.lock"
fi

args=()
for arg in "$@"; do
    if [[ "$arg" == /* ]] && [ -e "$arg" ]; then
        arg="Z:${arg//\//\\}"
    fi
    args+=("$arg")
done

# Wine's own background processes (services, devices, desktop) may outlive the program and
# would keep the caller's output pipes open, so a caller waiting for their end (ctest) would
# wait for them. The program's output goes through a file instead.
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
set +e
"$wine" "${args[@]}" >"$output" 2>&1 </dev/null
status=$?
set -e
cat "$output"
exit "$status"
