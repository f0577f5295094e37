#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kestrune
{
class OrvelleProcessor;

// "None", then "Node 1" to "Node 10".
juce::StringArray makeSketchpadNodeChoices();

// The "sketchpadNode" parameter. Index 0 selects no node, index k node k of the
// processor's sketchpad; once an owner is set, the value text names that node.
class SketchpadNodeParameter : public juce::AudioParameterChoice
{
public:
    SketchpadNodeParameter();
    ~SketchpadNodeParameter() override;

    juce::String getText (float value, int maximumStringLength) const override;

    std::atomic<OrvelleProcessor*> owner { nullptr };
};
} // namespace kestrune
