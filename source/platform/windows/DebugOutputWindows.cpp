/*
 * Passes text to the debugger's output; a null pointer is ignored.
 */
#include "platform/DebugOutput.h"

#include <windows.h>

namespace kestrune::platform
{
void writeDebugOutput (const char* text)
{
    if (text != nullptr)
        OutputDebugStringA (text);
}
} // namespace kestrune::platform
