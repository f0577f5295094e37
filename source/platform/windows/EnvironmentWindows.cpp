#include "platform/Environment.h"

#include <windows.h>

#include <vector>

namespace kestrune::platform
{
std::optional<std::string> getEnvironmentVariable (const char* name)
{
    // An empty value and a missing variable both give 0; only the error code tells them apart.
    SetLastError (ERROR_SUCCESS);
    std::vector<char> buffer (MAX_PATH);

    for (;;)
    {
        const DWORD length = GetEnvironmentVariableA (name, buffer.data(), (DWORD) buffer.size());

        if (length == 0)
        {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }

        if (length < buffer.size())
            return std::string (buffer.data(), length);

        buffer.resize (length); // the size needed, terminating zero included
    }
}

std::optional<std::string> userProfileFolder()
{
    return getEnvironmentVariable ("USERPROFILE");
}

std::optional<std::string> temporaryFolder()
{
    // The folder has to fit a classic path buffer (259 characters and the zero); a longer
    // value counts as no folder, like an unset or empty one.
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA ("TEMP", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return std::string (folder, length);
}

char pathSeparator() { return '\\'; }
const char* lineEnd() { return "\r\n"; }
} // namespace kestrune::platform
