/*
 * Turns a MIDI output settings text into the list of output routes. readStrictJsonArray hands each
 * array element to a callback, which builds an OutputConfig from the element's "type",
 * "outputPortId", "channel" and "octave". The type may be a whole-number code that indexes
 * typeNamesByCode, or it may be text that is kept as it is. Routes with an empty type or port id
 * are dropped, and every kept route gets its soundingKey from activeNotesKey. followsScale
 * classifies type names for callers.
 */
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

// Plain ints pass through. Int64 and double values pass only when they are whole and inside the
// int range: 3.0 gives 3, while 2.5 and 3e10 give nullopt. Strings, bools and objects always give
// nullopt.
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

// Codes 0..5 pick a table entry, so 3 gives chordRoot, and any other whole number gives unknown.
// Values that are not whole numbers keep their text, so 2.5 becomes "2.5", and chordPitchClasses
// can only be reached this way.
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
    // An empty text yields no routes without the parser being invoked.
    if (settingsJson.isEmpty())
        return configs;

    // Past the last route served, entries are only checked: a text of 100,000 routes must
    // not build 100,000 objects on the message thread.
    const auto read = readStrictJsonArray (settingsJson.toRawUTF8(), [&configs] (const juce::var& element)
    {
        if (auto* object = element.getDynamicObject())
        {
            OutputConfig config { readType (object->getProperty ("type")),
                                  object->getProperty ("outputPortId").toString(),
                                  jsonToInt (object->getProperty ("channel")),
                                  jsonToInt (object->getProperty ("octave")) };
            if (config.type.isNotEmpty() && config.outputPortId.isNotEmpty())
            {
                config.soundingKey = activeNotesKey (config);
                configs.add (std::move (config));
            }
        }
        // The limit counts kept routes, not elements seen, so non-objects and entries with an
        // empty type or port id do not use it up.
        return configs.size() < maxOutputRoutes;
    });

    // A text that fails to parse discards any routes already built, so a damaged array never
    // yields a partial list.
    if (! read.ok())
        return {};

    if (read.elementsNotBuilt > 0)
        diagLog ("[Outputs] MIDI output settings go on after " + juce::String (maxOutputRoutes) + " routes; those are used, the "
                 + juce::String (read.elementsNotBuilt) + " entries after them left out");
    return configs;
}

// Port "abc" on channel 3 gives "abc:3". Routes of different types on the same port and channel
// share one key.
juce::String activeNotesKey (const OutputConfig& config)
{
    return config.outputPortId + ":" + juce::String (config.channel);
}
} // namespace kestrune
