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
    logStream = std::fopen (path.c_str(), "w"); // text mode, emptied
    if (logStream != nullptr)
        std::fputs ("=== Kestrune Plugin Log (polling approach) ===\n", logStream);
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
    std::fputc ('\n', logStream); // text mode: the platform's own line end
    std::fflush (logStream);
}
