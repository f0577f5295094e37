#include "platform/DebugOutput.h"

#include <cstring>
#include <unistd.h>

namespace kestrune::platform
{
void writeDebugOutput (const char* text)
{
    if (text == nullptr)
        return;

    // One write call, so lines from different threads do not interleave.
    const auto length = std::strlen (text);
    if (length > 0)
        [[maybe_unused]] auto written = ::write (STDERR_FILENO, text, length);
}
} // namespace kestrune::platform
