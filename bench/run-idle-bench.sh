#!/usr/bin/env bash
# What an idle editor window costs: starts the standalone program with a solid-colour page
# (bench/idle-page) on a private Xvfb display, 5 times, and prints min / median / max of
#   - the process tree's idle CPU in percent of one core over about 30 s, by process;
#   - the CPU time of one tick's round trip in µs, summed over the processes;
#   - the tree's RSS and PSS;
#   - the time from launch to the page's pixels on the screen.
# CPU is the processes' own user plus system time (/proc), so other work on the machine
# slows the figures' clock less than it would wall-clock shares. Details: bench/idle-bench.py.
#
#   bench/run-idle-bench.sh [runs] [idle seconds]   (builds into build/ first; 5 and 30)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${KESTRUNE_BENCH_BUILD_DIR:-$root/build}"
runs="${1:-5}"
seconds="${2:-30}"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$dir" --target Kestrune_Standalone kestrune_webview_program > /dev/null

program_folder="$dir/targets/Kestrune_artefacts/RelWithDebInfo/Standalone"
app="$(mktemp -d)"
trap 'rm -rf "$app"' EXIT
cp "$program_folder/Kestrune-Beta-1.1.4" "$dir/webview-helper/kestrune-webview" "$app/"
mkdir "$app/WebApp"
cp "$root/bench/idle-page/index.html" "$app/WebApp/"

"$root/tests/support/run-with-xvfb.sh" python3 "$root/bench/idle-bench.py" "$app" "$runs" "$seconds"
