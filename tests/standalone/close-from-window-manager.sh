#!/usr/bin/env bash
# Starts the standalone program on the current display (a fresh Xvfb, no window manager),
# closes its window as a window manager does, and expects it to quit as its own close
# button makes it quit: at once, with status 0, its settings saved.
# Usage: close-from-window-manager.sh <standalone program> <close_from_window_manager>
set -uo pipefail
program=$1
closer=$2
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/Desktop"

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$program" >"$home/out.log" 2>&1 &
pid=$!

# Deadlines, not counts of naps: a loaded machine may take long to show the window.
sent=""
deadline=$(( $(date +%s) + 50 ))
while [ "$(date +%s)" -lt "$deadline" ]; do
    "$closer" "$pid" 2>"$home/closer.err"
    status=$?
    if [ "$status" -eq 0 ]; then sent=yes; break; fi
    if [ "$status" -eq 1 ]; then cat "$home/closer.err" >&2; exit 1; fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before it showed a window:" >&2; cat "$home/out.log" >&2; exit 1; }
    sleep 0.2
done
[ -n "$sent" ] || { echo "the program showed no window within 50 s" >&2; exit 1; }

# A program that ignores the close runs on for good; one that quits does so within
# moments, so 30 s tell the two apart on a busy machine too.
deadline=$(( $(date +%s) + 30 ))
while [ "$(date +%s)" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        status=$?
        [ "$status" -eq 0 ] || { echo "the program quit with status $status" >&2; exit 1; }
        find "$home" -name '*.settings' | grep -q . || { echo "no settings saved" >&2; exit 1; }
        echo "closed from the window manager, quit with status 0"
        exit 0
    fi
    sleep 0.2
done
echo "the program is still running 30 s after the window manager's close" >&2
exit 1
