#pragma once

#include <cstdint>

namespace kestrune::platform
{
// Wall-clock time in milliseconds since 1970-01-01 UTC.
std::int64_t currentTimeMillis();
} // namespace kestrune::platform
