/*
 * Reads the page's chord, scale-id and sketchpad-node lists from JSON texts, and writes sketchpad
 * nodes back out. Every reader goes through readArray, which parses into a var that the caller
 * owns and returns a pointer to its array, or null when the text is not an array. On null the
 * reader returns nullopt. Otherwise it walks the elements and quietly skips those that don't fit.
 * writeSketchpadNodes emits the same keys that readSketchpadNodes reads.
 */
#include "processor/PageLists.h"

#include "shared/StrictJson.h"

namespace kestrune
{
namespace
{
// The returned pointer points into holder, so it stays valid only while the caller's holder is
// alive and unchanged; that is why each reader declares its own parsed var first.
const juce::Array<juce::var>* readArray (const juce::String& json, juce::var& holder)
{
    holder = parseJson (json);
    return holder.getArray();
}

// Pitch class n sets bit n. Out-of-range values are ignored and repeats set the same bit, so [0,
// 4, 7, 7, 12] gives 1 + 16 + 128 = 145. A value that is not an array gives 0.
PitchClassMask readPitchClasses (const juce::var& value)
{
    PitchClassMask mask = 0;
    if (auto* pitchClasses = value.getArray())
        for (auto& element : *pitchClasses)
        {
            const int pitchClass = jsonToInt (element);
            if (juce::isPositiveAndBelow (pitchClass, 12))
                mask = (PitchClassMask) (mask | (1u << pitchClass));
        }
    return mask;
}
} // namespace

std::optional<juce::Array<ChordEntry>> readChordList (const juce::String& json)
{
    juce::var parsed;
    auto* elements = readArray (json, parsed);
    if (elements == nullptr)
        return std::nullopt;

    juce::Array<ChordEntry> chords;
    // Non-object elements are skipped, but an object without a "name" is still added, with an
    // empty name.
    for (auto& element : *elements)
        if (auto* object = element.getDynamicObject())
            chords.add ({ object->getProperty ("name").toString(),
                          jsonToInt (object->getProperty ("root")),
                          readPitchClasses (object->getProperty ("pitchClasses")) });
    return chords;
}

std::optional<juce::StringArray> readScaleIdList (const juce::String& json)
{
    juce::var parsed;
    auto* elements = readArray (json, parsed);
    if (elements == nullptr)
        return std::nullopt;

    juce::StringArray scaleIds;
    for (auto& element : *elements)
    {
        // Numbers turn into their text, so a numeric element becomes an id, while elements whose
        // text is empty are left out.
        auto text = element.toString();
        if (text.isNotEmpty())
            scaleIds.add (std::move (text));
    }
    return scaleIds;
}

std::optional<juce::Array<SketchpadNode>> readSketchpadNodes (const juce::String& json)
{
    juce::var parsed;
    auto* elements = readArray (json, parsed);
    if (elements == nullptr)
        return std::nullopt;

    juce::Array<SketchpadNode> nodes;
    for (auto& element : *elements)
    {
        // The check comes before reading, so at most maxSketchpadNodes are kept and any later
        // elements are not examined.
        if (nodes.size() == maxSketchpadNodes)
            break;

        auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;

        SketchpadNode node { object->getProperty ("id").toString(),
                             object->getProperty ("scaleId").toString(),
                             object->getProperty ("scaleLabel").toString(),
                             object->getProperty ("chordName").toString(),
                             object->getProperty ("chordLabel").toString(),
                             jsonToInt (object->getProperty ("root")) };
        // Nodes without an id are dropped and do not count toward the limit.
        if (node.id.isNotEmpty())
            nodes.add (std::move (node));
    }
    return nodes;
}

juce::String writeSketchpadNodes (const juce::Array<SketchpadNode>& nodes)
{
    juce::Array<juce::var> elements;
    for (auto& node : nodes)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", node.id);
        object->setProperty ("scaleId", node.scaleId);
        object->setProperty ("scaleLabel", node.scaleLabel);
        object->setProperty ("chordName", node.chordName);
        object->setProperty ("chordLabel", node.chordLabel);
        // root is written as a number, which the reader turns back into an int with jsonToInt.
        object->setProperty ("root", node.root);
        elements.add (juce::var (object));
    }
    return writeJson (juce::var (elements));
}
} // namespace kestrune
