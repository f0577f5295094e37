/*
 * Describes the scale classes and the twelve roots, and converts between scale ids and root and
 * class numbers. Class index i means the same class in scaleClassIds, classRows and the interval
 * table, and symmetricClasses refers to indices 4, 5 and 6. Ordinary ids have the form root_class,
 * such as "c_diatonic". Symmetric classes use the form prefix_number instead, such as
 * "octatonic_2", where the number is derived from the root. scaleAwarenessOfScaleId parses either
 * form into a root and a code from classRows.
 */
#include "processor/ScaleModel.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrune
{
// Index is the pitch class 0..11; makeScaleId uses these as the root part of an id.
const char* const scaleRootIds[numScaleRoots] = { "c", "cs", "d", "ds", "e", "f",
                                                  "fs", "g", "gs", "a", "as", "b" };

const char* const scaleClassIds[numScaleClasses] = { "acoustic",  "diatonic",  "harmonic_major", "harmonic_minor",
                                                     "octatonic", "hexatonic", "whole_tone" };

namespace
{
struct ClassRow
{
    const char* displayName;
    int awarenessCode;
};

// The codes are taken as given; Hexatonic's -1 equals the value the lookups return for an unknown
// class.
constexpr ClassRow classRows[numScaleClasses] = {
    { "Acoustic", 19 },  { "Diatonic", 0 },  { "Harmonic Major", 14 }, { "Harmonic Minor", 13 },
    { "Octatonic", 9 },  { "Hexatonic", -1 }, { "Whole Tone", 7 },
};

// Each row holds semitone offsets from the root, in the same class order as scaleClassIds.
std::vector<std::vector<int>> buildScaleIntervalTable()
{
    return {
        { 0, 2, 4, 6, 7, 9, 10 },    // Acoustic
        { 0, 2, 4, 5, 7, 9, 11 },    // Diatonic
        { 0, 2, 4, 5, 7, 8, 11 },    // Harmonic Major
        { 0, 2, 3, 5, 7, 8, 11 },    // Harmonic Minor
        { 0, 1, 3, 4, 6, 7, 9, 10 }, // Octatonic
        { 0, 1, 4, 5, 8, 9 },        // Hexatonic
        { 0, 2, 4, 6, 8, 10 },       // Whole Tone
    };
}

// Filled during static initialisation, so it is complete before any processor exists.
const std::vector<std::vector<int>> scaleIntervalTable = buildScaleIntervalTable();

struct SymmetricClass
{
    const char* prefix;
    int classIndex;
    // makeScaleId numbers a symmetric scale root % period + 1, so roots one period apart share an
    // id.
    int period;
};

// Tested in this order when a ScaleId is read.
constexpr SymmetricClass symmetricClasses[] = { { "octatonic", 4, 3 }, { "hexatonic", 5, 4 }, { "whole_tone", 6, 2 } };

// The first prefix that matches wins, and any id that starts with the prefix counts, whatever
// follows.
const SymmetricClass* findSymmetricPrefix (const juce::String& scaleId)
{
    for (auto& symmetric : symmetricClasses)
        if (scaleId.startsWith (symmetric.prefix))
            return &symmetric;
    return nullptr;
}

// Reads a decimal number the way atoi does, saturating at the int range.
int readLeadingInt (const char* p) noexcept
{
    // Skips the same whitespace as isspace in the C locale: space and '\t' through '\r'.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Capping at INT_MAX + 1 avoids overflow and lets a negative number reach exactly INT_MIN:
        // "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
        if (value > (long long) INT_MAX + 1)
            value = (long long) INT_MAX + 1;
    }

    value = negative ? -value : value;
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

int rootFromSymmetricScaleId (const char* utf8) noexcept
{
    // The last underscore is used so that "whole_tone_2" reads "2" rather than "tone_2".
    const char* lastUnderscore = std::strrchr (utf8, '_');
    if (lastUnderscore == nullptr)
        return 0;
    const int number = readLeadingInt (lastUnderscore + 1);
    // "_1" gives root 0 and "_3" gives 2; 0, negative numbers and missing digits all give 0.
    return number > 0 ? number - 1 : 0;
}

struct RootName
{
    const char* name;
    int root;
};

// Sharp and flat spellings are both accepted, lower-case; the comparison below lowers ASCII
// capitals before matching.
constexpr RootName acceptedRootNames[] = {
    { "c", 0 },  { "cs", 1 }, { "db", 1 }, { "d", 2 },  { "ds", 3 },  { "eb", 3 }, { "e", 4 },
    { "f", 5 },  { "fs", 6 }, { "gb", 6 }, { "g", 7 },  { "gs", 8 },  { "ab", 8 }, { "a", 9 },
    { "as", 10 }, { "bb", 10 }, { "b", 11 },
};
} // namespace

const std::vector<std::vector<int>>& getScaleIntervalTable() { return scaleIntervalTable; }

const juce::StringArray& getScaleClassNames()
{
    // Built once, on the first call.
    static const juce::StringArray names = []
    {
        juce::StringArray result;
        for (auto& row : classRows)
            result.add (row.displayName);
        return result;
    }();
    return names;
}

const juce::StringArray& getRootNoteNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

std::vector<int> getScalePitchClasses (int classIndex, int root)
{
    std::vector<int> pitchClasses;
    // An out-of-range class gives an empty vector.
    if (classIndex < 0 || classIndex >= (int) scaleIntervalTable.size())
        return pitchClasses;

    for (int interval : scaleIntervalTable[(size_t) classIndex])
        pitchClasses.push_back ((root + interval) % 12);
    return pitchClasses;
}

int rootFromScaleId (const juce::String& scaleId) { return scaleAwarenessOfScaleId (scaleId).root; }

juce::String scaleClassIdFromScaleId (const juce::String& scaleId)
{
    if (auto* symmetric = findSymmetricPrefix (scaleId))
        return symmetric->prefix;

    const int firstUnderscore = scaleId.indexOfChar ('_');
    // "c_diatonic" gives "diatonic"; an id with no underscore, or one that starts with an
    // underscore, is returned whole.
    return firstUnderscore > 0 ? scaleId.substring (firstUnderscore + 1) : scaleId;
}

juce::String makeScaleId (int root, int classIndex)
{
    // Out-of-range input gives an empty id.
    if (root < 0 || root >= numScaleRoots || classIndex < 0 || classIndex >= numScaleClasses)
        return {};

    for (auto& symmetric : symmetricClasses)
        if (symmetric.classIndex == classIndex)
            return juce::String (symmetric.prefix) + "_" + juce::String (root % symmetric.period + 1);

    return juce::String (scaleRootIds[root]) + "_" + scaleClassIds[classIndex];
}

ScaleAwarenessNotes scaleAwarenessOfScaleId (const juce::String& scaleId) noexcept
{
    // JUCE keeps texts as UTF-8; '_' never occurs inside a multi-byte character, and no
    // root name or class id holds anything but ASCII.
    const char* utf8 = scaleId.toRawUTF8();
    ScaleAwarenessNotes notes;

    if (auto* symmetric = findSymmetricPrefix (scaleId))
    {
        notes.root = rootFromSymmetricScaleId (utf8);
        notes.code = classRows[symmetric->classIndex].awarenessCode;
        return notes;
    }

    const char* underscore = std::strchr (utf8, '_');
    const char* classId = utf8;
    // With no underscore, or one at the start, the whole text is taken as the class id and root
    // stays at its default.
    if (underscore != nullptr && underscore != utf8)
    {
        classId = underscore + 1;
        const auto nameLength = (std::size_t) (underscore - utf8);
        for (auto& accepted : acceptedRootNames)
        {
            if (std::strlen (accepted.name) != nameLength)
                continue;
            bool same = true;
            for (std::size_t i = 0; i < nameLength && same; ++i)
            {
                const char c = utf8[i];
                // Only ASCII capitals are lowered, so "Eb_diatonic" matches "eb" and gives root 3.
                same = (c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) == accepted.name[i];
            }
            if (same)
            {
                notes.root = accepted.root;
                break;
            }
        }
    }

    // The class must match exactly, with case counting, unlike the root; with no match, code keeps
    // its default.
    for (int i = 0; i < numScaleClasses; ++i)
        if (std::strcmp (classId, scaleClassIds[i]) == 0)
            notes.code = classRows[i].awarenessCode;
    return notes;
}

int classIndexFromClassId (const juce::String& classId)
{
    for (int i = 0; i < numScaleClasses; ++i)
        if (classId == scaleClassIds[i])
            return i;
    return -1;
}

int scaleAwarenessCodeForClass (const juce::String& classId)
{
    const int index = classIndexFromClassId (classId);
    // An unknown id gives -1, the same value Hexatonic's row holds.
    return index < 0 ? -1 : classRows[index].awarenessCode;
}

int scaleAwarenessCodeForClassName (const juce::String& displayName)
{
    // Display names must match exactly, including case and spaces.
    for (auto& row : classRows)
        if (displayName == row.displayName)
            return row.awarenessCode;
    return -1;
}
} // namespace kestrune
