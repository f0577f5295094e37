#include "platform/Clock.h"

#include <windows.h>

namespace kestrune::platform
{
std::int64_t currentTimeMillis()
{
    // File times count 100 ns steps since 1601-01-01 UTC.
    constexpr std::int64_t stepsFrom1601To1970 = 116444736000000000LL;

    FILETIME now {};
    GetSystemTimeAsFileTime (&now);
    const auto steps = (std::int64_t) (((std::uint64_t) now.dwHighDateTime << 32) | now.dwLowDateTime);
    return (steps - stepsFrom1601To1970) / 10000;
}
} // namespace kestrune::platform
