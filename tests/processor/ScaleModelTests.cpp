/*
 * Checks the scale model's free functions against fixed tables. It builds scale ids from a root
 * and a class index and reads roots and class ids back out of ids. It maps class ids and display
 * names to awareness codes and class indices, and lists pitch classes and display names. Each row
 * carries its own expectation, and the failure message prints the row's inputs so a broken case
 * can be found.
 */
#include "processor/ScaleModel.h"

#include <gtest/gtest.h>

using namespace kestrune;

TEST (ScaleModel, WritesScaleIds)
{
    // Numbered classes take the root modulo their period, plus one: root 7 gives octatonic_2 (7
    // mod 3 = 1), hexatonic_4 (7 mod 4 = 3) and whole_tone_2 (7 mod 2 = 1). Other classes are
    // prefixed with the root's lowercase name, sharps spelt with "s". A root outside 0..11 or a
    // class outside 0..6 yields an empty id.
    struct Case { int root, classIndex; const char* expected; };
    const Case cases[] = {
        { 7, 4, "octatonic_2" }, { 7, 5, "hexatonic_4" }, { 7, 6, "whole_tone_2" }, { 7, 1, "g_diatonic" },
        { 10, 2, "as_harmonic_major" }, { 6, 3, "fs_harmonic_minor" }, { 0, 0, "c_acoustic" },
        { 12, 1, "" }, { 0, 7, "" }, { -1, 1, "" }, { 0, -1, "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (makeScaleId (c.root, c.classIndex), juce::String (c.expected)) << c.root << "/" << c.classIndex;
}

TEST (ScaleModel, ReadsRootsAndClassIds)
{
    // The suffix is read back as root = number minus one, not reduced ("octatonic_7" gives 6). A
    // number that is not positive, is missing or is not a number gives 0. A leading space and
    // trailing text are tolerated, and an overlarge number saturates, giving 2147483646. Root
    // prefixes ignore case, unknown prefixes give 0, and the class id keeps its case.
    struct Case { const char* id; int root; const char* classId; };
    const Case cases[] = {
        { "c_diatonic", 0, "diatonic" },
        { "fs_harmonic_minor", 6, "harmonic_minor" },
        { "c_harmonic_minor", 0, "harmonic_minor" },
        { "bb_acoustic", 10, "acoustic" },
        { "DB_diatonic", 1, "diatonic" },
        { "Db_acoustic", 1, "acoustic" },
        { "c_Diatonic", 0, "Diatonic" },
        { "h_diatonic", 0, "diatonic" },
        { "_diatonic", 0, "_diatonic" },
        { "xyz", 0, "xyz" },
        { "", 0, "" },
        { "octatonic_2", 1, "octatonic" },
        { "octatonic_3", 2, "octatonic" },
        { "hexatonic_4", 3, "hexatonic" },
        { "whole_tone_1", 0, "whole_tone" },
        { "octatonic_0", 0, "octatonic" },
        { "octatonic_-2", 0, "octatonic" },
        { "octatonic_abc", 0, "octatonic" },
        { "octatonic", 0, "octatonic" },
        { "whole_tone", 0, "whole_tone" },
        { "octatonic_7", 6, "octatonic" },
        { "octatonic_ 5x", 4, "octatonic" },
        { "octatonic_99999999999", 2147483646, "octatonic" },
        { "Octatonic_2", 0, "2" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (rootFromScaleId (c.id), c.root) << c.id;
        EXPECT_EQ (scaleClassIdFromScaleId (c.id), juce::String (c.classId)) << c.id;
    }
}

TEST (ScaleModel, ClassIdsAndAwarenessCodes)
{
    // Only exact lowercase class ids have a code; hexatonic has none, and any unknown or
    // differently cased id gives -1.
    EXPECT_EQ (scaleAwarenessCodeForClass ("diatonic"), 0);
    EXPECT_EQ (scaleAwarenessCodeForClass ("acoustic"), 19);
    EXPECT_EQ (scaleAwarenessCodeForClass ("harmonic_minor"), 13);
    EXPECT_EQ (scaleAwarenessCodeForClass ("harmonic_major"), 14);
    EXPECT_EQ (scaleAwarenessCodeForClass ("whole_tone"), 7);
    EXPECT_EQ (scaleAwarenessCodeForClass ("octatonic"), 9);
    EXPECT_EQ (scaleAwarenessCodeForClass ("hexatonic"), -1);
    EXPECT_EQ (scaleAwarenessCodeForClass ("Diatonic"), -1);
    EXPECT_EQ (scaleAwarenessCodeForClass (""), -1);

    // The display-name lookup takes the names from getScaleClassNames; "major" is not one of them.
    EXPECT_EQ (scaleAwarenessCodeForClassName ("Harmonic Minor"), 13);
    EXPECT_EQ (scaleAwarenessCodeForClassName ("Hexatonic"), -1);
    EXPECT_EQ (scaleAwarenessCodeForClassName ("major"), -1);

    // The class index is the position in getScaleClassNames, where Whole Tone is seventh, so 6;
    // the match is case-sensitive.
    EXPECT_EQ (classIndexFromClassId ("whole_tone"), 6);
    EXPECT_EQ (classIndexFromClassId ("Whole_tone"), -1);
}

TEST (ScaleModel, PitchClassesFollowTableOrder)
{
    // Class 4 is octatonic; from root 11 the pitch classes start at the root and wrap modulo 12.
    // Out-of-range classes give an empty list.
    EXPECT_EQ (getScalePitchClasses (4, 11), (std::vector<int> { 11, 0, 2, 3, 5, 6, 8, 9 }));
    EXPECT_EQ (getScalePitchClasses (1, 2), (std::vector<int> { 2, 4, 6, 7, 9, 11, 1 }));
    EXPECT_TRUE (getScalePitchClasses (7, 0).empty());
    EXPECT_TRUE (getScalePitchClasses (-1, 0).empty());

    EXPECT_EQ (getScaleClassNames().joinIntoString (","),
               "Acoustic,Diatonic,Harmonic Major,Harmonic Minor,Octatonic,Hexatonic,Whole Tone");
    EXPECT_EQ (getRootNoteNames().joinIntoString (","), "C,C#,D,D#,E,F,F#,G,G#,A,A#,B");
}
