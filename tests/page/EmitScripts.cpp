// Prints the exact script text that the program builds, so that the page tests run the
// program's own scripts. Usage: kestrune_emit_scripts <script> [arguments...]
// Exit status 3 when the program would send no script for these arguments, 2 on a usage error.

#include "webbridge/PageEventScripts.h"
#include "webbridge/PageScripts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace kestrune;

namespace
{
// A script's name on the command line and what it stands for.
template <typename Value>
struct Named
{
    const char* name;
    Value value;
};

// Maps the argument after "watcher" to the watcher whose script is printed.
constexpr Named<PageWatcher> watcherNames[] = {
    { "scale", PageWatcher::scale },
    { "chord", PageWatcher::chord },
    { "midi-outputs", PageWatcher::midiOutputs },
    { "available-chords", PageWatcher::availableChords },
    { "available-scales", PageWatcher::availableScales },
    { "available-pivot-modulations", PageWatcher::availablePivotModulations },
    { "next-chord-settings", PageWatcher::nextChordSettings },
    { "tablature", PageWatcher::tablature },
    { "sketchpad-nodes", PageWatcher::sketchpadNodes },
    { "sketchpad-selection", PageWatcher::sketchpadSelection },
};

constexpr Named<RestoredSetting> restoreNames[] = {
    { "restore-midi-outputs", RestoredSetting::midiOutputs },
    { "restore-next-chord-settings", RestoredSetting::nextChordSettings },
    { "restore-tablature", RestoredSetting::tablature },
};

// Builders that take text get it as a juce::String decoded from UTF-8.
juce::String textArgument (const char* utf8) { return juce::String::fromUTF8 (utf8); }

std::optional<std::string> buildScript (const std::string& kind, int argc, char** argv)
{
    // needs(count) asks for count arguments after the script name, since argv[0] is the program
    // and argv[1] the script; "set-chord Am7" gives argc 3, so needs(1) holds.
    const auto needs = [argc] (int count) { return argc >= count + 2; };

    if (kind == "init") return getInitScript();
    if (kind == "reduced-shim") return getReducedShimScript();
    if (kind == "diagnostic") return getDiagnosticScript();
    if (kind == "drain") return getDrainScript();

    // A watcher name not in the table falls through to the usage error below rather than to exit
    // status 3.
    if (kind == "watcher" && needs (1))
        for (const auto& [name, watcher] : watcherNames)
            if (std::strcmp (argv[2], name) == 0)
                return getWatcherScript (watcher);

    // Here the table entry is itself the script kind, and argv[2] goes to the builder as raw
    // bytes, unconverted.
    for (const auto& [name, setting] : restoreNames)
        if (kind == name && needs (1))
            return makeRestoreScript (setting, argv[2]);

    if (kind == "set-scale" && needs (1)) return makeSetScaleScript (textArgument (argv[2]));
    if (kind == "pending-scale" && needs (1)) return makePendingScaleScript (textArgument (argv[2]));
    if (kind == "set-chord" && needs (1)) return makeSetChordScript (textArgument (argv[2]));
    // strtod reads no number from non-numeric text, so such an argument becomes a tempo of 0.
    if (kind == "set-bpm" && needs (1)) return makeSetBpmScript (std::strtod (argv[2], nullptr));
    if (kind == "select-sketchpad-node" && needs (2))
        return makeSelectSketchpadNodeScript (std::atoi (argv[2]), textArgument (argv[3]));
    if (kind == "midi-ports" && needs (1)) return makeMidiPortsScript (argv[2]);
    if (kind == "build-badge" && needs (1)) return makeBuildBadgeScript (argv[2]);
    if (kind == "replay" && needs (2)) return withEarlierReportsRemoved (argv[2], argv[3]);

    // Exiting here with status 2 means that an empty result reaching main comes only from a
    // builder that declined its arguments.
    std::fprintf (stderr, "unknown script or missing arguments: %s\n", kind.c_str());
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <script> [arguments...]\n", argv[0]);
        return 2;
    }

    const auto script = buildScript (argv[1], argc, argv);
    if (! script)
        return 3;
    // fwrite copies exactly size bytes and adds no newline, so the tests compare the script byte
    // for byte.
    std::fwrite (script->data(), 1, script->size(), stdout);
    return 0;
}
