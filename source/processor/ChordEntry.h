#pragma once

#include "processor/ScaleModel.h"

namespace kestrune
{
// One chord of the page's chord list.
struct ChordEntry
{
    juce::String name;
    int root = 0; // as the page gives it, no range limit
    PitchClassMask pitchClassMask = 0;
};
} // namespace kestrune
