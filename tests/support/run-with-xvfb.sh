#!/bin/sh
# Runs a program on a private Xvfb display, the first free one, with the browser's stored
# data in a temporary folder of its own.
# Usage: run-with-xvfb.sh program [arguments...]
set -u

display=$(( 200 + $$ % 300 ))
xvfb_pid=""
data_home=$(mktemp -d)
export XDG_DATA_HOME="$data_home/data" XDG_CACHE_HOME="$data_home/cache"

cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$data_home"; }
trap cleanup EXIT INT TERM

for attempt in $(seq 1 50); do
    # Xvfb refuses a display whose lock file exists, so two runs never share one.
    Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!

    for wait in $(seq 1 50); do
        [ -S "/tmp/.X11-unix/X$display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done

    if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$display" ]; then
        DISPLAY=":$display" "$@"
        exit $?
    fi

    xvfb_pid=""
    display=$(( display + 1 ))
done

echo "run-with-xvfb.sh: no free display" >&2
exit 1
