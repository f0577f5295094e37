#include "shared/DebugPrintf.h"

#include "platform/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

void debugPrintf (const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start (args, format);
    std::vsnprintf (buffer, sizeof (buffer), format, args);
    va_end (args);
    kestrune::platform::writeDebugOutput (buffer);
}
