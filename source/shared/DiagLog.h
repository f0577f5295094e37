#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Appends "T=<ms since first use>ms  <text>" as one whole line to kestrune-diag.log on the
// user's desktop. Safe from any thread; a log that cannot be opened stays silent.
void diagLog (const char* text);
void diagLog (const juce::String& text);

// Milliseconds since the first call (the first line of a process carries 0).
std::int64_t diagElapsedMs();

// The log file's path, or an empty text when the profile folder is unknown.
juce::String diagLogPath();
