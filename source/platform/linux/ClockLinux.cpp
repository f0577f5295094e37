/*
 * Reads CLOCK_REALTIME and combines its seconds and nanoseconds into milliseconds, dropping the
 * sub-millisecond remainder.
 */
#include "platform/Clock.h"

#include <ctime>

namespace kestrune::platform
{
std::int64_t currentTimeMillis()
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    return (std::int64_t) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}
} // namespace kestrune::platform
