#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// The diagnostic log goes to <profile>/Desktop/kestrune-diag.log, opened on the first
// line of the process. Programs that include this header send it to a fresh temporary
// profile instead, before main runs, and remove that profile at exit.
namespace temporary_profile_detail
{
struct TemporaryProfile
{
    TemporaryProfile()
    {
        folder = juce::File::createTempFile ("kestrune-profile");
        folder.getChildFile ("Desktop").createDirectory();
        setenv ("USERPROFILE", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryProfile() { folder.deleteRecursively(); }

    juce::File folder;
};

inline TemporaryProfile temporaryProfile;
} // namespace temporary_profile_detail

