#include "platform/Environment.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <vector>

namespace kestrune::platform
{
std::optional<std::string> getEnvironmentVariable (const char* name)
{
    // Read as UTF-16, as Windows keeps it, so that a user name like "José" in a profile path
    // arrives as UTF-8 rather than in the ANSI code page. An empty value and a missing
    // variable both give 0; only the error code tells them apart.
    const auto wideName = windows::toWide (name);
    SetLastError (ERROR_SUCCESS);
    std::vector<wchar_t> buffer (MAX_PATH);

    for (;;)
    {
        const DWORD length = GetEnvironmentVariableW (wideName.c_str(), buffer.data(), (DWORD) buffer.size());

        if (length == 0)
        {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }

        if (length < buffer.size())
            return windows::toUtf8 (buffer.data(), (int) length);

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
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW (L"TEMP", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::nullopt;
    return windows::toUtf8 (folder, (int) length);
}

char pathSeparator() { return '\\'; }
const char* lineEnd() { return "\r\n"; }
} // namespace kestrune::platform
