#pragma once

namespace kestrune::platform
{
// Text for an attached debugger (OutputDebugStringA on Windows, standard error elsewhere).
// The text is passed on as it is; no line end is added.
void writeDebugOutput (const char* text);
} // namespace kestrune::platform
