#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{
// One node of the page's sketchpad (only the first ten count).
struct SketchpadNode
{
    juce::String id;
    juce::String scaleId;
    juce::String scaleLabel;
    juce::String chordName;
    juce::String chordLabel;
    int root = 0;
};
} // namespace kestrune
