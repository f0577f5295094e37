#include "processor/TriggerParameter.h"

namespace kestrune
{
TriggerParameter::TriggerParameter (const juce::ParameterID& parameterId, const juce::String& name)
    : juce::AudioParameterBool (parameterId, name, false)
{
}

// Called for every value set, changed or not.
void TriggerParameter::valueChanged (bool newValue)
{
    if (! on.exchange (newValue, std::memory_order_relaxed) && newValue)
        edges.fetch_add (1, std::memory_order_relaxed);
}
} // namespace kestrune
