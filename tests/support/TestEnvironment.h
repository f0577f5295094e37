#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/WindowsHeaders.h"

namespace kestrune::testing_support
{
// The program reads the process environment (GetEnvironmentVariable on Windows), so tests
// change it there.
inline void setVariable (const char* name, const char* value)
{
#ifdef _WIN32
    // As Windows keeps it: UTF-16.
    SetEnvironmentVariableW (juce::String (name).toWideCharPointer(), juce::String::fromUTF8 (value).toWideCharPointer());
#else
    ::setenv (name, value, 1);
#endif
}

inline void unsetVariable (const char* name)
{
#ifdef _WIN32
    SetEnvironmentVariableW (juce::String (name).toWideCharPointer(), nullptr);
#else
    ::unsetenv (name);
#endif
}

// A fresh folder for this test process, removed at exit; USERPROFILE, HOME and TEMP point
// into it so the logs of one test process never mix with another's or the user's.
inline const juce::File& processScratchFolder()
{
    struct ScratchFolder
    {
        ScratchFolder()
        {
            dir = juce::File::createTempFile ("kestrune-test");
            dir.getChildFile ("Desktop").createDirectory();
            for (auto* name : { "USERPROFILE", "HOME", "TEMP" })
                setVariable (name, dir.getFullPathName().toRawUTF8());
        }
        ~ScratchFolder() { dir.deleteRecursively(); }
        juce::File dir;
    };

    static const ScratchFolder folder;
    return folder.dir;
}

// Set up before main, so even objects made before a test body log into the scratch folder.
inline const bool scratchFolderReady = (processScratchFolder(), true);
} // namespace kestrune::testing_support
