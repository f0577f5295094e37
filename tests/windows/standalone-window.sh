#!/usr/bin/env bash
# Starts the standalone program under Wine on the current X display, waits for its window,
# checks in screenshots of the screen that the editor says in one line what it lacks (Wine
# has no WebView2 runtime) and the plug-in log for the editor's way without a web view, then
# closes it with a click on its close button and expects it to end by itself with exit
# code 0. The Wine session's desktop must be made with
# this display, so the test runs first in its Wine session.
#
#   standalone-window.sh <wine-run.sh> <program.exe> <screenshot.png>
set -euo pipefail

wine_run="$1"
program="$2"
screenshot="$3"
title="Kestrune-Beta-1.1.4"

fail() { echo "standalone-window: $*" >&2; exit 1; }

# Wine gives its programs the prefix's own TEMP folder, whatever this shell has.
temp_windows="$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')"
temp_unix="$("$wine_run" winepath -u "$temp_windows" | tr -d '\r')"
[ -d "$temp_unix" ] || fail "no TEMP folder in the Wine prefix ($temp_windows)"
log="$temp_unix/kestrune_plugin_log.txt"
rm -f "$log"

output="$(mktemp)"
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    rm -f "$output"
}
trap cleanup EXIT

"$wine_run" "$program" >"$output" 2>&1 &
program_pid=$!

# The largest window with the program's title (Wine also makes small helper windows).
main_window() {
    xwininfo -root -tree 2>/dev/null | grep -F "\"$title\":" |
        awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+/) { split ($i, s, /[x+]/); print s[1] * s[2], $1 } }' |
        sort -n | tail -1 | awk '{print $2}'
}

window=""
for _ in $(seq 1 120); do
    window="$(main_window)" || true
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window showed: $(cat "$output")"
    sleep 0.5
done
[ -n "$window" ] || fail "no window titled $title within 60 s"

screen_width="$(xwininfo -root | awk '/Width:/ {print $2}')"

# Until the window is shown at its full size: it holds the editor (1296 x 810) and the
# program's own bars. A loaded machine may take its time; a minute is the limit. While Wine
# sets the program up, a window found a moment ago may already be gone again.
info=""
for _ in $(seq 1 120); do
    window="$(main_window)" || true
    if [ -n "$window" ] && info="$(xwininfo -id "$window" 2>/dev/null)"; then
        width="$(awk '/Width:/ {print $2}' <<<"$info")"
        height="$(awk '/Height:/ {print $2}' <<<"$info")"
        size="${width}x${height}"
        grep -q "Map State: IsViewable" <<<"$info" && [ "$width" -ge 1296 ] && [ "$height" -ge 810 ] && break
    else
        info=""
    fi
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window was shown: $(cat "$output")"
    sleep 0.5
done
[ -n "$info" ] || fail "the window went away"
grep -q "Map State: IsViewable" <<<"$info" || fail "the window is not shown"
[ "$width" -ge 1296 ] && [ "$height" -ge 810 ] || fail "the window is $size, smaller than the editor"
x="$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")"
y="$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")"

# Without a web view the editor (the lowest 810 rows of the window, below the program's
# bars) says in one line of white text, centred on black, what it needs. The line's pixels
# are found as the bounding box of everything that is not black there; the window may
# still be painting, so screenshots are taken until it shows or 30 s have passed.
editor="${width}x810+${x}+$((y + height - 810))"
line_box=""
line_shown() {
    import -window root "$screenshot"
    # "<width> <height> <left> <top> <lit pixels>" of what is not black in the editor.
    read -r box_w box_h box_x box_y lit < <(convert "$screenshot" -crop "$editor" +repage -fuzz 25% -trim \
        -format '%w %h %X %Y ' info: && convert "$screenshot" -crop "$editor" +repage -colorspace Gray \
        -threshold 50% -format '%[fx:round(mean*w*h)]\n' info:) || return 1
    box_x="${box_x#+}"
    box_y="${box_y#+}"
    line_box="${box_w}x${box_h} at ${box_x},${box_y} in the editor, $lit light pixels"
    local centre_x=$((box_x + box_w / 2)) centre_y=$((box_y + box_h / 2))
    [ "$box_h" -ge 8 ] && [ "$box_h" -le 40 ] && [ "$box_w" -ge 300 ] && [ "$box_w" -le $((width - 40)) ] &&
        [ $((centre_x - width / 2)) -ge -40 ] && [ $((centre_x - width / 2)) -le 40 ] &&
        [ $((centre_y - 405)) -ge -20 ] && [ $((centre_y - 405)) -le 20 ] && [ "$lit" -ge 200 ]
}
shown=0
for _ in $(seq 1 30); do
    if line_shown; then shown=1; break; fi
    sleep 1
done
colours="$(convert "$screenshot" -format '%k' info:)"
echo "standalone-window: window $window ($size), screenshot $screenshot with $colours colours"
[ "$shown" -eq 1 ] || fail "the editor shows no centred line of text (what is not black: ${line_box:-nothing})"
echo "standalone-window: the editor's line: $line_box"

[ -f "$log" ] || fail "no plug-in log in TEMP ($temp_windows)"
for line in "=== Kestrune Plugin Log (polling approach) ===" "createWebView called, url=" "FAILED to create choc WebView"; do
    grep -qF "$line" "$log" || fail "plug-in log lacks \"$line\": $(cat "$log")"
done
# Windows text files end their lines with CR LF.
head -1 "$log" | grep -q $'\r$' || fail "plug-in log lines do not end with CR LF"

# Close it the way a user does: a click on the close button at the right end of the window's
# title bar (drawn by JUCE, 26 pixels high). Wine delivers the click as on Windows.
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + width)) -le "$screen_width" ] ||
    fail "the window ($size at $x,$y) is not inside the screen; the Wine session's desktop may have started without a display (run this test first in a session)"
xdotool mousemove $((x + width - 18)) $((y + 14)) click 1
for _ in $(seq 1 60); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$program_pid" 2>/dev/null; then
    fail "the program did not close within 30 s of a click on its close button"
fi
set +e
wait "$program_pid"
status=$?
set -e
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended with exit code $status: $(cat "$output")"
echo "standalone-window: window shown with its line about the missing WebView2 runtime, closed cleanly"
