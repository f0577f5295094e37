#include "shared/DebugPrintf.h"

#include "platform/DebugOutput.h"
#include "shared/BackgroundWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kestrune
{
namespace
{
void writeText (void*, const void* payload, std::size_t)
{
    platform::writeDebugOutput (static_cast<const char*> (payload));
}
} // namespace

void debugPrintf (const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start (args, format);
    std::vsnprintf (buffer, sizeof (buffer), format, args);
    va_end (args);

    // On the audio thread the text is queued; elsewhere it follows what is still queued.
    BackgroundWriter::run (writeText, nullptr, buffer, std::strlen (buffer) + 1, BackgroundWriter::JobKind::line);
}
} // namespace kestrune
