#pragma once

namespace kestrune
{
// Date and time of this build: "Apr  6 2026 20:16:23" in the VST3 module and the standalone
// program, "(unstamped build)" in programs built without the stamp.
const char* buildDateTime();
} // namespace kestrune
