#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace testing_support
{
// The lines of a log file from a byte position on, byte for byte without their line ends
// (LF or CR LF). endOfRead, when given, receives the position after the last byte read.
std::vector<std::string> readLogLines (const juce::File& file, std::int64_t fromByte = 0, std::int64_t* endOfRead = nullptr);

// The same lines as text (the logs are UTF-8).
juce::StringArray readLogTexts (const juce::File& file, std::int64_t fromByte = 0);
} // namespace testing_support
