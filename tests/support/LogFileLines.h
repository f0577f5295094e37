#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kestrune::testing_support
{
// The lines of a log file from a byte position on, byte for byte without their line ends
// (LF or CR LF). endOfRead, when given, receives the position after the last byte read.
inline std::vector<std::string> readLogLines (const juce::File& file, std::int64_t fromByte = 0, std::int64_t* endOfRead = nullptr)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    stream.seekg (fromByte);
    const std::string bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    if (endOfRead != nullptr)
        *endOfRead = fromByte + (std::int64_t) bytes.size();

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();)
    {
        auto end = bytes.find ('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        auto line = bytes.substr (start, end - start);
        if (! line.empty() && line.back() == '\r') // Windows text files end lines with CR LF
            line.pop_back();
        lines.push_back (std::move (line));
        start = end + 1;
    }
    return lines;
}

// The same lines as text (the logs are UTF-8).
inline juce::StringArray readLogTexts (const juce::File& file, std::int64_t fromByte = 0)
{
    juce::StringArray texts;
    for (const auto& line : readLogLines (file, fromByte))
        texts.add (juce::String::fromUTF8 (line.data(), (int) line.size()));
    return texts;
}
} // namespace kestrune::testing_support
