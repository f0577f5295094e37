#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kestrune
{
class LogLine;

// Appends "T=<ms since first use>ms  <text>" as one whole line to kestrune-diag.log on the
// user's desktop. Safe from any thread, with the time the line was raised: on the audio
// thread the line is handed to the background writer; elsewhere it is written before the
// call returns, unless lines are still queued, which it then follows in the queue
// (BackgroundWriter::flush waits for them). A log that cannot be opened says so once (on
// standard error, on Windows as debugger output) and stays silent.
void diagLog (const char* text);
void diagLog (const juce::String& text);
void diagLog (const LogLine& line);

// Milliseconds since the first call (the first line of a process carries 0).
std::int64_t diagElapsedMs();

// The log file's path, or an empty text when the profile folder is unknown.
juce::String diagLogPath();

// Past this size the file is moved to "<name>.old" (replacing an older one) and a new one
// is started, so the log never grows without limit.
constexpr std::uint64_t maxDiagLogBytes = 8 * 1024 * 1024;

// Writes one line now, with a time already taken (the background writer's end).
void writeDiagLine (std::int64_t elapsedMs, const char* text, std::size_t length);
} // namespace kestrune
