/*
 * Reads a log file from a byte offset as raw bytes and splits them at each LF, dropping a trailing
 * CR. readLogTexts then decodes each line as UTF-8.
 */
#include "support/LogFileLines.h"

#include <fstream>

namespace testing_support
{
std::vector<std::string> readLogLines (const juce::File& file, std::int64_t fromByte, std::int64_t* endOfRead)
{
    std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
    // At or past the end of the file nothing is read, and endOfRead then equals fromByte.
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
        // Stepping past the LF means a final newline adds no empty line: "a\nb\n" gives "a" and
        // "b".
        start = end + 1;
    }
    return lines;
}

juce::StringArray readLogTexts (const juce::File& file, std::int64_t fromByte)
{
    juce::StringArray texts;
    for (const auto& line : readLogLines (file, fromByte))
        texts.add (juce::String::fromUTF8 (line.data(), (int) line.size()));
    return texts;
}
} // namespace testing_support
