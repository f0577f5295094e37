/*
 * Reads environment variables through getenv, trying the Windows names before the POSIX ones, and
 * gives Linux's fixed separator and line end.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace kestrune::platform
{
std::optional<std::string> getEnvironmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::optional<std::string> userProfileFolder()
{
    if (auto profile = getEnvironmentVariable ("USERPROFILE"))
        return profile;
    return getEnvironmentVariable ("HOME");
}

std::optional<std::string> temporaryFolder()
{
    // A TEMP that is set but empty still wins; only an unset one falls through.
    if (auto temp = getEnvironmentVariable ("TEMP"))
        return temp;
    if (auto tmpdir = getEnvironmentVariable ("TMPDIR"))
        return tmpdir;
    return std::string ("/tmp");
}

char pathSeparator() { return '/'; }
const char* lineEnd() { return "\n"; }
} // namespace kestrune::platform
