#!/usr/bin/env bash
# What an idle editor window costs: starts the standalone program with a solid-colour page
# (bench/idle-page) on a private Xvfb display, 5 times, and prints min / median / max of
#   - the process tree's idle CPU in percent of one core over about 30 s, by process;
#   - the CPU time of one tick's round trip in µs and its wake-ups, summed over the processes;
#   - the tree's RSS and PSS;
#   - the time from launch to the page's pixels on the screen.
# CPU is the processes' own user plus system time (/proc), so other work on the machine
# slows the figures' clock less than it would wall-clock shares. Details: bench/idle-bench.py.
#
#   bench/run-idle-bench.sh [runs] [idle seconds] [folder ...]
#
# Builds into build/ first (runs 5, 30 s). Each further folder holds another build's
# Kestrune-Beta-1.1.4 and kestrune-webview (a copy of a base build, say); its runs take
# turns with this build's, so that a busy machine weighs on both alike.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${KESTRUNE_BENCH_BUILD_DIR:-$root/build}"
runs="${1:-5}"
seconds="${2:-30}"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$dir" --target Kestrune_Standalone kestrune_webview_program > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each build goes into a folder of its own with the idle page beside it.
apps=()
place() { # name program webview-program
    mkdir -p "$work/$1/WebApp"
    cp "$2" "$3" "$work/$1/"
    cp "$root/bench/idle-page/index.html" "$work/$1/WebApp/"
    apps+=("$work/$1")
}
place this-build "$dir/targets/Kestrune_artefacts/RelWithDebInfo/Standalone/Kestrune-Beta-1.1.4" \
    "$dir/webview-helper/kestrune-webview"
shift $(( $# < 2 ? $# : 2 ))
for other in "$@"; do
    place "other-$(basename "$other")" "$other/Kestrune-Beta-1.1.4" "$other/kestrune-webview"
done

"$root/tests/support/run-with-xvfb.sh" python3 "$root/bench/idle-bench.py" "$runs" "$seconds" "${apps[@]}"
