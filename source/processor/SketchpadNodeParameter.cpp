/*
 * Builds the sketchpad node choice parameter and gives its value text: "None" for index 0,
 * otherwise the owner processor's label for that node when one is set and differs from the plain
 * choice name.
 */
#include "processor/SketchpadNodeParameter.h"

#include "processor/HostParameters.h"
#include "processor/OrvelleProcessor.h"

#include <cmath>

namespace kestrune
{
juce::StringArray makeSketchpadNodeChoices()
{
    juce::StringArray choices { "None" };
    for (int k = 1; k <= 10; ++k)
        choices.add ("Node " + juce::String (k));
    return choices;
}

SketchpadNodeParameter::SketchpadNodeParameter()
    : juce::AudioParameterChoice (juce::ParameterID { ParameterIds::sketchpadNode, 1 }, "Sketchpad Node",
                                  makeSketchpadNodeChoices(), 0)
{
}

SketchpadNodeParameter::~SketchpadNodeParameter() = default;

juce::String SketchpadNodeParameter::getText (float value, int maximumStringLength) const
{
    // A host may ask for any float: out of range, infinite or NaN (read as the default).
    const float normalised = std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
    // Rounds to the nearest of the eleven choices: 10 × 0.35 + 0.5 = 4.0, so index 4.
    const int index = (int) ((float) (choices.size() - 1) * normalised + 0.5f);
    if (index == 0)
        return "None";

    if (auto* processor = owner.load())
    {
        const auto label = processor->getSketchpadNodeLabel (index);
        // A label equal to the plain choice name adds nothing, so the choice text is used instead.
        if (label.isNotEmpty() && label != "Node " + juce::String (index))
            return maximumStringLength > 0 ? label.substring (0, maximumStringLength) : label;
    }

    return choices[index];
}
} // namespace kestrune
