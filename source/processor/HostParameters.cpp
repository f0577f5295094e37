/*
 * Builds the host parameters in the order ParameterIds lists: two scale choices, three triggers
 * and the sketchpad node choice.
 */
#include "processor/HostParameters.h"

#include "processor/ScaleModel.h"
#include "processor/SketchpadNodeParameter.h"
#include "processor/TriggerParameter.h"

namespace kestrune
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Each ParameterID carries version 1. The scale root starts at the first root name.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::scaleRoot, 1 },
                                                              "Scale Root", getRootNoteNames(), 0));
    // Starts at index 1, the same value readStepInputs uses when this parameter is missing.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::scaleClass, 1 },
                                                              "Scale Class", getScaleClassNames(), 1));
    layout.add (std::make_unique<TriggerParameter> (juce::ParameterID { ParameterIds::nextChord, 1 }, "Next Chord"));
    layout.add (std::make_unique<TriggerParameter> (juce::ParameterID { ParameterIds::rndAdjacent, 1 }, "Rnd Adjacent"));
    layout.add (std::make_unique<TriggerParameter> (juce::ParameterID { ParameterIds::rndPivot, 1 }, "Rnd Pivot"));
    // Takes no id or name here, so it supplies its own.
    layout.add (std::make_unique<SketchpadNodeParameter>());
    return layout;
}
} // namespace kestrune
