#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kestrune
{
// The musical vocabulary shared by page and program: seven scale classes on twelve roots.
// Class index order: Acoustic, Diatonic, Harmonic Major, Harmonic Minor, Octatonic,
// Hexatonic, Whole Tone. Root 0 is C.

struct ScaleIdentity
{
    int root = 0;       // 0..11
    int classIndex = 0; // 0..6
};

using PitchClassMask = juce::uint16;

constexpr int numScaleClasses = 7;
constexpr int numScaleRoots = 12;

extern const char* const scaleRootIds[numScaleRoots];
extern const char* const scaleClassIds[numScaleClasses];

// Interval lists (semitones above the root) of the seven classes, built before any
// processor exists and only read afterwards.
const std::vector<std::vector<int>>& getScaleIntervalTable();

const juce::StringArray& getScaleClassNames();
const juce::StringArray& getRootNoteNames();

// Pitch classes of a class transposed to a root, in interval order (not sorted); empty
// for a class index outside 0..6.
std::vector<int> getScalePitchClasses (int classIndex, int root);

// ScaleId texts: "c_diatonic", "fs_harmonic_minor", "octatonic_2", "whole_tone_1".
int rootFromScaleId (const juce::String& scaleId);
juce::String scaleClassIdFromScaleId (const juce::String& scaleId);

// The root and the scale-awareness code (-1 for none) of a ScaleId (the code as
// scaleAwarenessCodeForClass of scaleClassIdFromScaleId gives it), without making any new
// text, so the audio thread can use it.
struct ScaleAwarenessNotes
{
    int root = 0;
    int code = -1;
};
ScaleAwarenessNotes scaleAwarenessOfScaleId (const juce::String& scaleId) noexcept;

// Writes the ScaleId of a root and class index; an empty text when either is out of range.
juce::String makeScaleId (int root, int classIndex);

// Position of a class id among scaleClassIds (exact match), -1 when none.
int classIndexFromClassId (const juce::String& classId);

// Scale-awareness code of a class id or a class display name; -1 for none (Hexatonic and
// any unknown text).
int scaleAwarenessCodeForClass (const juce::String& classId);
int scaleAwarenessCodeForClassName (const juce::String& displayName);
} // namespace kestrune
