#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's own Wine prefix (inside the build
# folder, made on first use). Arguments that name existing files of this machine are passed
# as Windows paths (drive Z: is the root folder).
#
#   scripts/windows/wine-run.sh program.exe [arguments...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$(cd "$here/../.." && pwd)/build-windows/wineprefix}"
# Wine's loader errors stay on: they are the only word of a start that failed before any
# code of the program ran, which otherwise ends at once without a line.
export WINEDEBUG="${WINEDEBUG:--all},err+module"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64

# The prefix counts as made once its creator has finished: system.reg appears half-way
# through wineboot, and a program started then may find the prefix incomplete. One
# creation at a time, also when tests start in parallel; the others wait for it.
ready="$WINEPREFIX/.prefix-made"
if [ ! -f "$ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$ready" ]; then
            if [ ! -f "$WINEPREFIX/system.reg" ]; then
                "$wine" wineboot -i >/dev/null 2>&1 </dev/null
                "$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
            fi
            touch "$ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

args=()
for arg in "$@"; do
    if [[ "$arg" == /* ]] && [ -e "$arg" ]; then
        arg="Z:${arg//\//\\}"
    fi
    args+=("$arg")
done

# True when Wine's loader says that the program itself could not be started: its imports
# or their initialisation failed, before any code of the program ran (not even its static
# constructors), and the program printed nothing.
never_started() {
    local program_name="${1##*[/\\]}"
    [ -s "$output" ] && return 1
    grep -E 'err:module:LdrInitializeThunk (Importing dlls|Main exe initialization) for L"' "$errors" |
        grep -qiF "\\${program_name}\" failed"
}

# Wine's own background processes (services, devices, desktop) may outlive the program and
# would keep the caller's output pipes open, so a caller waiting for their end (ctest) would
# wait for them. The program's output goes through files instead.
output="$(mktemp)"
errors="$(mktemp)"
trap 'rm -f "$output" "$errors"' EXIT

# A start that never reached the program is tried again, at most three times in all, and
# says so; whatever the program did itself is never repeated.
for start in 1 2 3; do
    set +e
    "$wine" "${args[@]}" >"$output" 2>"$errors" </dev/null
    status=$?
    set -e
    [ "$status" -ne 0 ] && [ "$start" -lt 3 ] && never_started "$1" || break
    echo "wine-run.sh: Wine could not start $1 (exit status $status), before any of its code ran; starting it again ($((start + 1)) of 3). Wine said:" >&2
    cat "$errors" >&2
    sleep 1
done
cat "$output"
cat "$errors" >&2
exit "$status"
