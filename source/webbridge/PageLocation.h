#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune
{
// Where the editor's page comes from: the remote web application when OV_REMOTE_UI is
// exactly "1", else the local copy beside the module, else the remote one as a fallback.

// The remote web application's address (a build setting), ending in "/".
juce::String remoteWebAppAddress();

// The page URL for this process: reads OV_REMOTE_UI, the module file and the clock.
juce::String choosePageUrl();

// The local page's "file://" URL, or the remote fallback when no local copy exists.
juce::String getLocalWebAppUrl();

// The rule itself, with its inputs given.
bool forcesRemotePage (const std::optional<std::string>& remoteUiSetting);
// The module file is given as the system names it (backslashes on Windows).
juce::String localWebAppUrlFor (const juce::String& moduleFile, std::int64_t nowMillis);
} // namespace kestrune
