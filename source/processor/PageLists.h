#pragma once

#include "processor/ChordEntry.h"
#include "processor/SketchpadNode.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrune
{
// The page's lists, read from its JSON texts. Each reader gives nothing when the text is
// not a JSON array, so that the caller keeps what it holds.

// Objects only; "name", "root" and the pitch classes 0..11 of "pitchClasses".
std::optional<juce::Array<ChordEntry>> readChordList (const juce::String& json);

// The non-empty texts of the elements.
std::optional<juce::StringArray> readScaleIdList (const juce::String& json);

constexpr int maxSketchpadNodes = 10;

// The first maxSketchpadNodes objects whose "id" is non-empty.
std::optional<juce::Array<SketchpadNode>> readSketchpadNodes (const juce::String& json);

// The saved form of the nodes: one object per node with the keys "id", "scaleId",
// "scaleLabel", "chordName", "chordLabel" and "root", in JUCE's JSON layout.
juce::String writeSketchpadNodes (const juce::Array<SketchpadNode>& nodes);
} // namespace kestrune
