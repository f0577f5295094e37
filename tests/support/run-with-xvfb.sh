#!/bin/sh
# Runs a program on a private Xvfb display, the first free one from 200 on, with the
# browser's stored data in a temporary folder of its own.
# Usage: run-with-xvfb.sh program [arguments...]
#
# A display counts as ours only once our own Xvfb names it (-displayfd), which it does when
# it takes connections: a socket found in /tmp/.X11-unix may be another run's server, and a
# busy machine may take long to start ours. Low numbers stay free: JUCE programs without a
# DISPLAY connect to :0.
set -u

display=$(( 200 + $$ % 300 ))
xvfb_pid=""
data_home=$(mktemp -d)
export XDG_DATA_HOME="$data_home/data" XDG_CACHE_HOME="$data_home/cache"

cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$data_home"; }
trap cleanup EXIT INT TERM

for attempt in $(seq 1 50); do
    # Xvfb refuses a display whose lock file exists, so two runs never share one.
    : >"$data_home/display"
    Xvfb ":$display" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$data_home/display" >"$data_home/xvfb.log" 2>&1 &
    xvfb_pid=$!

    # A minute is far more than Xvfb takes to start even on a loaded machine.
    deadline=$(( $(date +%s) + 60 ))
    while [ "$(wc -l <"$data_home/display")" -lt 1 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "run-with-xvfb.sh: Xvfb did not take connections on :$display within 60 s" >&2
            exit 1
        fi
        sleep 0.05
    done

    if [ "$(wc -l <"$data_home/display")" -ge 1 ]; then
        DISPLAY=":$display" "$@"
        exit $?
    fi

    # Taken by another server: the next number.
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    display=$(( display + 1 ))
done

echo "run-with-xvfb.sh: no free display" >&2
cat "$data_home/xvfb.log" >&2
exit 1
