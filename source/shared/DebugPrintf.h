#pragma once

namespace kestrune
{
// printf-style text to the debugger output, cut to 255 characters; adds no line end.
void debugPrintf (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;
} // namespace kestrune
