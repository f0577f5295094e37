#include "processor/OutputRoutes.h"

#include "shared/DiagLog.h"
#include "shared/StrictJson.h"

#include <climits>
#include <iterator>
#include <optional>
#include <cmath>

namespace kestrune
{
namespace
{
// Type codes as the page numbers them.
const char* const typeNamesByCode[] = {
    OutputTypes::scalePitchClasses, OutputTypes::scaleRoot, OutputTypes::scaleClass,
    OutputTypes::chordRoot, OutputTypes::chordVoicing, OutputTypes::scaleAwareness,
};

std::optional<int> asWholeInt32 (const juce::var& value)
{
    if (value.isInt())
        return (int) value;

    if (value.isInt64() || value.isDouble())
    {
        const double number = value;
        if (number == std::floor (number) && number >= (double) INT_MIN && number <= (double) INT_MAX)
            return (int) number;
    }
    return std::nullopt;
}

juce::String readType (const juce::var& value)
{
    if (const auto code = asWholeInt32 (value))
        return juce::isPositiveAndBelow (*code, (int) std::size (typeNamesByCode)) ? typeNamesByCode[*code] : OutputTypes::unknown;
    return value.toString();
}
} // namespace

bool OutputTypes::followsScale (const juce::String& type)
{
    return type == scalePitchClasses || type == scaleRoot || type == scaleClass || type == scaleAwareness;
}

juce::Array<OutputConfig> readOutputConfigs (const juce::String& settingsJson)
{
    juce::Array<OutputConfig> configs;
    if (settingsJson.isEmpty())
        return configs;

    const auto parsed = parseJson (settingsJson);
    auto* elements = parsed.getArray();
    if (elements == nullptr)
        return configs;

    int leftOut = 0;
    for (auto& element : *elements)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        OutputConfig config { readType (object->getProperty ("type")),
                              object->getProperty ("outputPortId").toString(),
                              jsonToInt (object->getProperty ("channel")),
                              jsonToInt (object->getProperty ("octave")) };
        if (config.type.isEmpty() || config.outputPortId.isEmpty())
            continue;
        if (configs.size() == maxOutputRoutes)
        {
            ++leftOut;
            continue;
        }
        config.soundingKey = activeNotesKey (config);
        configs.add (std::move (config));
    }

    if (leftOut > 0)
        diagLog ("[Outputs] MIDI output settings name " + juce::String (maxOutputRoutes + leftOut) + " routes; the first "
                 + juce::String (maxOutputRoutes) + " are used, " + juce::String (leftOut) + " left out");
    return configs;
}

juce::String activeNotesKey (const OutputConfig& config)
{
    return config.outputPortId + ":" + juce::String (config.channel);
}
} // namespace kestrune
