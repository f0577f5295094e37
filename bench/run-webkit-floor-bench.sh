#!/usr/bin/env bash
# What WebKitGTK alone costs for a script evaluation every 33 ms, without Kestrune: builds
# bench/webkit-floor/evaluation-floor.c and runs it on a private Xvfb display with no
# evaluation, with "[]" and with the page's drain script, [runs] times each (default 3),
# printing the CPU of the program and of WebKit's web process in percent of one core over
# [seconds] (default 20) after 10 s of settling. The floor under any design that asks the
# page on every tick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
seconds="${2:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cc -O2 "$root/bench/webkit-floor/evaluation-floor.c" -o "$work/evaluation-floor" $(pkg-config --cflags --libs webkit2gtk-4.1)
# The drain script as the program sends it, its limits filled in.
sed -e 's/__MAX_QUEUED_RECORDS__/4096/g; s/__MAX_DRAIN_RECORDS__/64/g; s/__MAX_DRAIN_UNITS__/25165824/g; s/__QUEUE_SIGNAL_EVENT__/kestrune-records-queued/g' \
    "$root/source/webbridge/scripts/drain.js" > "$work/drain.js"

cat > "$work/measure.sh" <<'MEASURE'
#!/usr/bin/env bash
# measure.sh <seconds> <program> <arguments...>: CPU % of the program and its children.
seconds=$1; shift
"$@" > /dev/null 2>&1 &
pid=$!
sleep 10
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
children=$(ps -o pid= --ppid "$pid")
declare -A before
for p in $pid $children; do before[$p]=$(ticks "$p"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
line=""
for p in $pid $children; do
    line+="$(cat "/proc/$p/comm") $(echo "scale=2; 100 * ($(ticks "$p") - ${before[$p]}) / $hz / $seconds" | bc)  "
done
echo "$line"
kill "$pid"; wait 2>/dev/null
MEASURE
chmod +x "$work/measure.sh"

for run in $(seq 1 "$runs"); do
    for mode in none empty drain; do
        printf '%-6s run %d: ' "$mode" "$run"
        "$root/tests/support/run-with-xvfb.sh" "$work/measure.sh" "$seconds" "$work/evaluation-floor" "$mode" "$work/drain.js"
    done
done
