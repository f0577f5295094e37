#pragma once

#include <optional>
#include <string>

namespace kestrune::platform
{
// Value of an environment variable; empty when it is not set.
std::optional<std::string> getEnvironmentVariable (const char* name);

// The user's profile folder: USERPROFILE when set; on platforms where that variable is
// normally absent, HOME.
std::optional<std::string> userProfileFolder();

// The folder for temporary files: TEMP when set; on platforms where that variable is
// normally absent, TMPDIR, then /tmp.
std::optional<std::string> temporaryFolder();

// Separator between folder names in a path, and the line end of text files.
char pathSeparator();
const char* lineEnd();
} // namespace kestrune::platform
