#include "webbridge/PluginLog.h"

#include "platform/Environment.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform = kestrune::platform;

namespace
{
bool openingAttempted = false;
std::FILE* logStream = nullptr;

void openLogOnce()
{
    if (openingAttempted)
        return;
    openingAttempted = true;

    const auto folder = platform::temporaryFolder();
    if (! folder || folder->empty())
        return;

    const auto path = *folder + platform::pathSeparator() + "kestrune_plugin_log.txt";
    logStream = std::fopen (path.c_str(), "w");
    if (logStream != nullptr)
        std::fprintf (logStream, "=== Kestrune Plugin Log (polling approach) ===%s", platform::lineEnd());
}
} // namespace

void pluginLog (const char* format, ...)
{
    openLogOnce();
    if (logStream == nullptr || format == nullptr)
        return;

    va_list args;
    va_start (args, format);
    std::vfprintf (logStream, format, args);
    va_end (args);
    std::fputs (platform::lineEnd(), logStream);
    std::fflush (logStream);
}
