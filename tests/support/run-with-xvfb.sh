#!/bin/sh
# Runs a program on a private Xvfb display, with the browser's stored data in a temporary
# folder of its own.
# Usage: run-with-xvfb.sh program [arguments...]
#
# Xvfb chooses a free display itself (-displayfd) and names it only once it takes
# connections: two runs never end up on one display, however slowly a busy machine starts
# them (a socket found in /tmp/.X11-unix may be another run's server).
set -u

xvfb_pid=""
data_home=$(mktemp -d)
export XDG_DATA_HOME="$data_home/data" XDG_CACHE_HOME="$data_home/cache"

cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$data_home"; }
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$data_home/display" >"$data_home/xvfb.log" 2>&1 &
xvfb_pid=$!

# The number arrives as one line; a minute is far more than Xvfb takes even on a loaded machine.
deadline=$(( $(date +%s) + 60 ))
until [ "$(wc -l <"$data_home/display")" -ge 1 ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        [ "$(wc -l <"$data_home/display")" -ge 1 ] && break
        xvfb_pid=""
        echo "run-with-xvfb.sh: Xvfb ended before it took connections:" >&2
        cat "$data_home/xvfb.log" >&2
        exit 1
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "run-with-xvfb.sh: Xvfb named no display within 60 s" >&2
        exit 1
    fi
    sleep 0.05
done

DISPLAY=":$(head -n 1 "$data_home/display")" "$@"
exit $?
