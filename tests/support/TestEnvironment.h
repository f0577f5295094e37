#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace testing_support
{
// A fresh folder for this test process; USERPROFILE, HOME and TEMP point into it so the
// logs of one test process never mix with another's.
inline const juce::File& processScratchFolder()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::createTempFile ("kestrune-test");
        dir.createDirectory();
        dir.getChildFile ("Desktop").createDirectory();
        ::setenv ("USERPROFILE", dir.getFullPathName().toRawUTF8(), 1);
        ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        ::setenv ("TEMP", dir.getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    return folder;
}

// Set up before main, so even objects made before a test body log into the scratch folder.
inline const bool scratchFolderReady = (processScratchFolder(), true);

inline juce::StringArray readDiagLogLines()
{
    juce::StringArray lines;
    lines.addLines (processScratchFolder().getChildFile ("Desktop/kestrune-diag.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// Diagnostic lines without their "T=..ms  " prefix.
inline juce::StringArray readDiagLogTexts()
{
    juce::StringArray texts;
    for (auto& line : readDiagLogLines())
        texts.add (line.fromFirstOccurrenceOf ("ms  ", false, false));
    return texts;
}
} // namespace testing_support
