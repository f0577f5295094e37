#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{
// One hardware MIDI output route chosen in the page.
struct OutputConfig
{
    juce::String type;         // what is sent: "current_scale_root", "current_chord_root", ... or any text
    juce::String outputPortId; // MIDI device identifier
    int channel = 0;           // 0-based; clamped into 0..15 only when a message is built
    int octave = 0;            // added unchanged to every note number
    juce::String soundingKey;  // key of its sounding notes (activeNotesKey), made once when read
};
} // namespace kestrune
