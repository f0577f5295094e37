#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune
{
// Script texts of the program's events into the page. Texts placed between single quotes are
// escaped so that the page receives them unchanged.

// The formatted events live in fixed buffers (sizes include the terminating NUL). An event
// that would not fit is not built at all: the builder returns no script.
constexpr std::size_t scaleEventBufferSize = 512;
constexpr std::size_t chordEventBufferSize = 512;
constexpr std::size_t bpmEventBufferSize = 256;

// "setScale" with the scale id.
std::optional<std::string> makeSetScaleScript (const juce::String& scaleId);

// The timer's "setScale": also leaves the scale id in window.__pendingScale.
std::optional<std::string> makePendingScaleScript (const juce::String& scaleId);

// "setChord" with the chord name.
std::optional<std::string> makeSetChordScript (const juce::String& chordName);

// "setBpm" with the tempo in fixed notation with two decimals ("120.00").
std::optional<std::string> makeSetBpmScript (double bpm);

// "selectSketchpadNode" with the node id and its index; no length limit.
std::string makeSelectSketchpadNodeScript (int index, const juce::String& nodeId);

// Call of the page's window.__updateMidiPorts with the JSON text of the MIDI output list.
std::string makeMidiPortsScript (std::string_view portsJson);

// The stored page settings that are replayed into a new page.
enum class RestoredSetting
{
    midiOutputs,       // "setMidiOutputs", detail { midiOutputs }
    nextChordSettings, // "setNextChordSettings", the value itself as detail
    tablature          // "setTablature", detail { tablature }, and window.__pendingTablature
};

// The restore script places the stored text into the script as a literal. It must never run
// as code, so only a text that is exactly one JSON value gets a script.
std::optional<std::string> makeRestoreScript (RestoredSetting setting, std::string_view storedJson);

// A replay as one script: the page's reports of this type still queued are removed first
// (made before the page had the value, they would overwrite it), then the replay runs.
// Nothing of the page runs in between.
std::string withEarlierReportsRemoved (std::string_view reportType, std::string_view replayScript);

// The build badge in the page's corner, "v<version> | <build date and time>"; added once per
// document.
std::string makeBuildBadgeScript (std::string_view buildDateTime);
} // namespace kestrune
