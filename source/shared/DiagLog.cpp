#include "shared/DiagLog.h"

#include "platform/Environment.h"
#include "platform/Files.h"

#include <chrono>
#include <cstring>

namespace platform = kestrune::platform;

namespace
{
// Opened at most once per process, on the first line; thread-safe through the static.
platform::AppendOnlyFile& getDiagLogStream()
{
    static platform::AppendOnlyFile stream;
    static const bool openingAttempted = [&]
    {
        const auto path = diagLogPath();
        if (path.isNotEmpty())
            stream.open (path.toRawUTF8());
        return true;
    }();
    juce::ignoreUnused (openingAttempted);
    return stream;
}
} // namespace

juce::String diagLogPath()
{
    if (const auto profile = platform::userProfileFolder())
        return juce::String::fromUTF8 (profile->c_str()) + "/Desktop/kestrune-diag.log";
    return {};
}

std::int64_t diagElapsedMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}

void diagLog (const char* text)
{
    auto& stream = getDiagLogStream();
    const auto elapsed = diagElapsedMs();
    if (! stream.isOpen())
        return;

    if (text == nullptr)
        text = "";

    // The whole line goes out in one append so lines from different threads never mix.
    char prefix[32];
    const int prefixLength = std::snprintf (prefix, sizeof (prefix), "T=%lldms  ", (long long) elapsed);
    const auto textLength = std::strlen (text);
    const auto* lineEnd = platform::lineEnd();
    const auto lineEndLength = std::strlen (lineEnd);
    const auto total = (size_t) prefixLength + textLength + lineEndLength;

    char small[1024];
    std::unique_ptr<char[]> large;
    char* line = small;
    if (total > sizeof (small))
    {
        large.reset (new char[total]);
        line = large.get();
    }

    std::memcpy (line, prefix, (size_t) prefixLength);
    std::memcpy (line + prefixLength, text, textLength);
    std::memcpy (line + prefixLength + textLength, lineEnd, lineEndLength);
    stream.append (line, (unsigned long) total);
}

void diagLog (const juce::String& text)
{
    diagLog (text.toRawUTF8());
}
