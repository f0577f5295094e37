#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kestrune
{
// Both logs keep at most this many bytes of any one value taken from outside (a chord
// name, a note list, page data); the rest is replaced by a marker that says how much was
// cut, e.g. "[... 12345 bytes cut]".
constexpr std::size_t maxLoggedValueBytes = 1024;

// Bytes of a UTF-8 text to keep when it is cut to at most limit bytes: never inside a
// multi-byte character.
std::size_t utf8PrefixLength (const char* text, std::size_t length, std::size_t limit) noexcept;

// Writes the marker for cutBytes removed bytes into out (NUL-terminated); its length.
std::size_t writeCutMarker (char* out, std::size_t outSize, std::size_t cutBytes) noexcept;

// A log line built in fixed storage, so the audio thread can format one without
// allocating. Plain text is the line's own wording; value() marks outside data, which is
// capped. A line that would overflow the storage is cut with a marker as well.
class LogLine
{
public:
    LogLine() noexcept { buffer[0] = '\0'; }

    LogLine& operator<< (const char* text) noexcept;
    LogLine& operator<< (int number) noexcept;
    LogLine& operator<< (long long number) noexcept;

    // Outside data, capped at maxLoggedValueBytes.
    LogLine& value (const juce::String& text) noexcept;
    LogLine& value (const char* text, std::size_t length) noexcept;

    // Lower-case hexadecimal without leading zeros.
    LogLine& hex (unsigned number) noexcept;

    // Numbers joined by "," as one capped value.
    template <typename Numbers>
    LogLine& numbers (const Numbers& list) noexcept
    {
        List writer (*this);
        for (int number : list)
            writer.add (number);
        writer.finish();
        return *this;
    }

    // Numbers joined by "," one at a time, as one capped value; finish() ends it.
    class List
    {
    public:
        explicit List (LogLine& lineToUse) noexcept;
        void add (int number) noexcept;
        void finish() noexcept;

    private:
        LogLine& line;
        std::size_t start;
        std::size_t cut = 0;
        bool first = true;
    };

    List list() noexcept { return List (*this); }

    const char* text() const noexcept { return buffer; }
    std::size_t length() const noexcept { return used; }

    static constexpr std::size_t capacity = 6 * 1024;

private:
    void append (const char* text, std::size_t length) noexcept;

    char buffer[capacity + 1];
    std::size_t used = 0;
    bool overflowed = false;
};
} // namespace kestrune
