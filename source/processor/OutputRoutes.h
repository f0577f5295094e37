#pragma once

#include "processor/OutputConfig.h"

namespace kestrune
{
// What an output route sends, as the page names it.
namespace OutputTypes
{
inline constexpr const char* scalePitchClasses = "current_scale_pitch_classes";
inline constexpr const char* scaleRoot = "current_scale_root";
inline constexpr const char* scaleClass = "current_scale_class";
inline constexpr const char* chordRoot = "current_chord_root";
inline constexpr const char* chordVoicing = "current_chord_original_voicing";
inline constexpr const char* scaleAwareness = "ableton_scale_awareness";
inline constexpr const char* chordPitchClasses = "chord_pitch_classes"; // only ever given as text
inline constexpr const char* unknown = "unknown";

// Routes that follow the scale; a chord change leaves them alone.
bool followsScale (const juce::String& type);
} // namespace OutputTypes

// The most routes read from one settings text, as many as the saved device lists hold: every
// chord or scale change serves each route under the processor's lock.
inline constexpr int maxOutputRoutes = 1024;

// The routes of a MIDI output settings text: its array's objects with a non-empty type
// and output port id, in order, the first maxOutputRoutes of them; one diagnostic line
// counts the entries after those, which are checked but not read. Anything that is not a
// JSON array gives no routes.
juce::Array<OutputConfig> readOutputConfigs (const juce::String& settingsJson);

// The key of a route's sounding notes: port id, ":" and the channel as configured.
juce::String activeNotesKey (const OutputConfig& config);
} // namespace kestrune
