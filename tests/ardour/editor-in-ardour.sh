#!/bin/sh
# Opens the VST3's editor in Ardour 7's GUI (Debian's "ardour", dummy audio backend) and
# checks that the page (tests/ardour/page) fills Ardour's plug-in window, that typing into
# the page's text field reaches it, that Ardour quits cleanly afterwards, and that nothing
# wrote GTK or GLib warnings to Ardour's stderr.
# Run on a private display:
#   tests/support/run-with-xvfb.sh tests/ardour/editor-in-ardour.sh <bundle> <page folder> <screenshot.png>
# Exit status: 0 passed, 1 failed, 77 Ardour is not installed.
#
# Nothing is clicked to get there: Ardour's first-start questions are answered beforehand in its user
# configuration (engine state for the dummy backend, started without asking; no plug-in scan
# at start), the session is made headless with the plug-in on a track, and the session's UI
# state lists the plug-in's window as open, so Ardour opens the editor when it loads the
# session.
set -u

if ! command -v ardour >/dev/null 2>&1 || ! command -v ardour7-lua >/dev/null 2>&1 \
    || [ ! -x /usr/lib/ardour7/ardour-vst3-scanner ]; then
    echo "SKIP: Ardour 7 is not installed (apt-get install --no-install-recommends ardour)"
    exit 77
fi

bundle=$(realpath "$1")
page=$(realpath "$2")
shot=$3
name=$(basename "$bundle" .vst3)
work=$(mktemp -d)
ardour_pid=""
cleanup() {
    [ -n "$ardour_pid" ] && kill -9 "$ardour_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
       XDG_DATA_HOME="$work/home/.local/share" TMPDIR="$work/tmp"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7" "$TMPDIR" "$HOME/Desktop"
stderr_log="$shot.stderr.txt"

fail() {
    echo "FAIL: $*"
    echo "windows: $(xdotool search --name '' getwindowname %@ 2>/dev/null | sort -u | tr '\n' '|')"
    import -window root "$shot" 2>/dev/null && echo "screen: $shot"
    # Where every X window is: tells a view's window placed wrongly from a page not drawn.
    xwininfo -root -tree > "$shot.windows.txt" 2>&1 && echo "X windows: $shot.windows.txt"
    echo "Ardour's stderr: $stderr_log"
    exit 1
}

# Our bundle alone on Ardour's VST3 path, with the page where the editor looks for it.
cp -r "$bundle" "$HOME/.vst3/"
mkdir -p "$HOME/.vst3/$name.vst3/Contents/Resources"
cp -r "$page" "$HOME/.vst3/$name.vst3/Contents/Resources/WebApp"
# Ardour trusts its scanner's cache only when the cache is newer than the module, counted in
# whole seconds: a copy scanned within the second it was made would be ignored.
find "$HOME/.vst3" -exec touch -d '2000-01-01 00:00' {} +

# Ardour finds plug-ins through its scanner's cache.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/$name.vst3" \
    > "$work/scan.txt" 2>&1 || { cat "$work/scan.txt"; fail "the VST3 scanner refused the bundle"; }

# The session: one track holding the plug-in, made without the GUI.
cat > "$work/make-session.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
local s = create_session ("$work/session", "session", 48000)
assert (s, "no session")
local tracks = s:new_audio_track (2, 2, nil, 1, "Kt", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local plugin = ARDOUR.LuaAPI.new_plugin (s, "$name", ARDOUR.PluginType.VST3, "")
assert (not plugin:isnil (), "plug-in not found")
local route = tracks:front ()
assert (route:add_processor_by_index (plugin, 0, nil, true) == 0, "plug-in not added")
print ("window P-" .. route:to_stateful ():id ():to_s () .. "-" .. plugin:to_stateful ():id ():to_s ())
s:save_state ("", false, false, false, false, false)
close_session ()
LUA
ardour7-lua "$work/make-session.lua" > "$work/lua.txt" 2>&1
window=$(sed -n 's/^window \(P-[0-9]*-[0-9]*\)$/\1/p' "$work/lua.txt")
[ -n "$window" ] || { cat "$work/lua.txt"; fail "the session was not made"; }

# A user who has run Ardour before: the dummy backend remembered and started without the
# setup dialog, no plug-in scan offered at start.
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat > "$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="discover-plugins-on-start" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

# The plug-in's window is remembered as open; Ardour shows such windows on loading.
sed -i "s|</Session>|<Extra><UI><Window name=\"$window\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/></UI></Extra></Session>|" \
    "$work/session/session.ardour"

ardour -n -a "$work/session/session.ardour" > "$stderr_log" 2>&1 &
ardour_pid=$!

editor=""
deadline=$(( $(date +%s) + 45 ))
while [ -z "$editor" ]; do
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour ended before it showed the editor"
    [ "$(date +%s)" -lt "$deadline" ] || fail "no editor window after 45 s"
    sleep 1
    editor=$(xdotool search --name "$name" 2>/dev/null | head -1)
done

# The page's blue covers the editor's area (Ardour's own tool bar takes a strip at the top of
# the window, the page's text field a white patch), and the page's magenta frame reaches the
# window's bottom-right corner: the view fills the editor.
page_shown() {
    eval "$(xdotool getwindowgeometry --shell "$editor")"
    import -window root "$shot"
    page_share=$(convert "$shot" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fill black -opaque white -fill white -opaque 'rgb(16,48,192)' \
                 -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)
    corner=$(convert "$shot" -format "%[pixel:p{$((X + WIDTH - 2)),$((Y + HEIGHT - 2))}]" info:)
    case "$corner" in magenta | *"(255,0,255)") ;; *) return 1 ;; esac
    awk "BEGIN { exit !($page_share >= 0.6) }"
}
shown=no
deadline=$(( $(date +%s) + 30 ))
while [ "$(date +%s)" -lt "$deadline" ]; do
    page_shown && { shown=yes; break; }
    sleep 0.5
done
echo "editor window ${WIDTH}x${HEIGHT}+${X}+${Y}: page colour on $page_share of it, $corner at its corner; screen: $shot"
[ "$shown" = yes ] || fail "the page does not fill the editor"

# Keyboard: a click into the text field, then typing; the page turns green.
xdotool mousemove $((X + 300)) $((Y + 250)) click 1
sleep 0.5
xdotool type --delay 40 kestrune
typed=no
typed_shot="${shot%.png}-typed.png"
deadline=$(( $(date +%s) + 10 ))
while [ "$(date +%s)" -lt "$deadline" ]; do
    import -window root "$typed_shot"
    centre=$(convert "$typed_shot" -format "%[pixel:p{$((X + WIDTH / 2)),$((Y + HEIGHT * 3 / 4))}]" info:)
    case "$centre" in *"(0,200,100)") typed=yes; break ;; esac
    sleep 0.3
done
echo "after typing the page shows $centre; screen: $typed_shot"
[ "$typed" = yes ] || fail "typing into the page's field did not reach the page"

# Quit as a user does; Ardour closes the editor and unloads the plug-in.
main=$(xdotool search --name "^session - Ardour" 2>/dev/null | head -1)
[ -n "$main" ] || fail "no main window"
xdotool windowfocus "$main"; sleep 0.5; xdotool key ctrl+q
for second in $(seq 1 20); do
    kill -0 "$ardour_pid" 2>/dev/null || break
    sleep 1
done
kill -0 "$ardour_pid" 2>/dev/null && fail "Ardour still runs 20 s after it was asked to quit"
wait "$ardour_pid"
status=$?
ardour_pid=""
[ "$status" -eq 0 ] || fail "Ardour exited with status $status"

if grep -E '(Gtk|Gdk|GLib|GLib-GObject|GLib-GIO|GdkPixbuf|Pango|WebKit|libsoup)[A-Za-z-]*-(WARNING|CRITICAL|ERROR|Message)' "$stderr_log"; then
    fail "GTK or GLib wrote warnings to Ardour's stderr"
fi

echo "PASS"
