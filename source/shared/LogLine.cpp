/*
 * Builds log lines in LogLine's fixed buffer without allocating. append copies what fits; when
 * room runs short it keeps a prefix that does not split a UTF-8 character, adds the cut marker and
 * refuses all later text. value() and List cap outside data at maxLoggedValueBytes before it
 * reaches append, so an oversized value gets its own marker while the line keeps going.
 */
#include "shared/LogLine.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace kestrune
{
namespace
{
// Room kept at the end of a line for the marker of a cut line.
constexpr std::size_t markerRoom = 40;
} // namespace

std::size_t utf8PrefixLength (const char* text, std::size_t length, std::size_t limit) noexcept
{
    if (length <= limit)
        return length;
    // length > limit here, so text[limit] is inside the text. For limit 3 and the bytes
    // 'a','b',0xC3,0xA9,'c', text[3] is a continuation byte, so keep backs off to 2.
    std::size_t keep = limit;
    // Back off over continuation bytes (10xxxxxx) to the start of the cut character.
    while (keep > 0 && (static_cast<unsigned char> (text[keep]) & 0xC0) == 0x80)
        --keep;
    return keep;
}

std::size_t writeCutMarker (char* out, std::size_t outSize, std::size_t cutBytes) noexcept
{
    const int written = std::snprintf (out, outSize, "[... %llu bytes cut]", (unsigned long long) cutBytes);
    // snprintf returns the untruncated length, so the result is clipped to what fits in out; it is
    // 0 on error or an empty out.
    return written < 0 ? 0 : std::min ((std::size_t) written, outSize > 0 ? outSize - 1 : 0);
}

void LogLine::append (const char* text, std::size_t length) noexcept
{
    if (overflowed)
        return;

    // Holds because used stays at most capacity - markerRoom until overflowed is set, which
    // returns early above.
    const std::size_t room = capacity - markerRoom - used;
    if (length <= room)
    {
        std::memcpy (buffer + used, text, length);
        used += length;
        buffer[used] = '\0';
        return;
    }

    const auto keep = utf8PrefixLength (text, length, room);
    std::memcpy (buffer + used, text, keep);
    used += keep;
    // The markerRoom bytes kept back, plus the extra terminator byte, leave room for the marker.
    used += writeCutMarker (buffer + used, capacity + 1 - used, length - keep);
    overflowed = true;
}

LogLine& LogLine::operator<< (const char* text) noexcept
{
    if (text != nullptr)
        append (text, std::strlen (text));
    return *this;
}

LogLine& LogLine::operator<< (int number) noexcept { return *this << (long long) number; }

LogLine& LogLine::operator<< (long long number) noexcept
{
    // to_chars: no locale and no lock, whatever the C library.
    char digits[24];
    const auto end = std::to_chars (digits, digits + sizeof (digits), number).ptr;
    append (digits, (std::size_t) (end - digits));
    return *this;
}

LogLine& LogLine::hex (unsigned number) noexcept
{
    char digits[16];
    const auto end = std::to_chars (digits, digits + sizeof (digits), number, 16).ptr;
    append (digits, (std::size_t) (end - digits));
    return *this;
}

LogLine& LogLine::value (const juce::String& text) noexcept
{
    // JUCE keeps its text as UTF-8, so this reads it in place.
    const char* utf8 = text.toRawUTF8();
    return value (utf8, std::strlen (utf8));
}

LogLine& LogLine::value (const char* text, std::size_t length) noexcept
{
    // The capped part and its marker go through append separately, so either can still be cut if
    // the line itself is full.
    const auto keep = utf8PrefixLength (text, length, maxLoggedValueBytes);
    append (text, keep);
    if (keep < length)
    {
        char marker[markerRoom];
        append (marker, writeCutMarker (marker, sizeof (marker), length - keep));
    }
    return *this;
}

// start records where the list begins, so add measures only the bytes this list wrote.
LogLine::List::List (LogLine& lineToUse) noexcept : line (lineToUse), start (lineToUse.used) {}

void LogLine::List::add (int number) noexcept
{
    char digits[16];
    char* firstDigit = digits;
    if (! first)
        *firstDigit++ = ',';
    const int length = (int) (std::to_chars (firstDigit, digits + sizeof (digits), number).ptr - digits);
    first = false;
    // Once one number is cut, every later one is counted as cut too, so the list never shows a
    // gap; the digits include the leading comma.
    if (cut > 0 || line.used - start + (std::size_t) length > maxLoggedValueBytes)
    {
        cut += (std::size_t) length;
        return;
    }
    line.append (digits, (std::size_t) length);
}

void LogLine::List::finish() noexcept
{
    if (cut == 0)
        return;
    char marker[markerRoom];
    line.append (marker, writeCutMarker (marker, sizeof (marker), cut));
}
} // namespace kestrune
