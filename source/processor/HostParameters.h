#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrune
{
// Ids of the six host parameters, in the order the host sees them.
namespace ParameterIds
{
inline constexpr const char* scaleRoot = "scaleRoot";
inline constexpr const char* scaleClass = "scaleClass";
inline constexpr const char* nextChord = "nextChord";
inline constexpr const char* rndAdjacent = "rndAdjacent";
inline constexpr const char* rndPivot = "rndPivot";
inline constexpr const char* sketchpadNode = "sketchpadNode";
} // namespace ParameterIds

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace kestrune
