#pragma once

// The Windows API for test helpers, without the min/max macros that clash with std.
#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif
