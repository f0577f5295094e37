/*
 * Walks bytes in the layout of juce::ValueTree::writeToStream and accepts them only when every
 * count, size, text and value kind fits. StreamReader moves forward and fails rather than pass the
 * end. checkTree reads a type, then properties through checkValue, then child trees recursively.
 * checkValue and checkArrayBody check each var inside a sub-reader cut to its declared size. A
 * shared property budget and a nesting limit bound the work.
 */
#include "processor/TreeStreamCheck.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

namespace kestrune
{
namespace
{
// Trees and arrays nested deeper than this below the top are rejected, which bounds the recursion.
constexpr int maxNesting = 16;

// The value kinds of juce::var's stream format.
enum Marker : std::uint8_t
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
    undefinedMarker = 9,
};

class StreamReader
{
public:
    StreamReader (const std::uint8_t* start, size_t size) : position (start), end (start + size) {}

    size_t remaining() const { return (size_t) (end - position); }

    bool readByte (std::uint8_t& byte)
    {
        if (position == end)
            return false;
        byte = *position++;
        return true;
    }

    // juce::OutputStream::writeCompressedInt; counts and sizes are never negative.
    bool readCount (int& count)
    {
        std::uint8_t sizeByte = 0;
        if (! readByte (sizeByte))
            return false;

        const int numBytes = sizeByte & 0x7f;
        // The first byte gives how many little-endian bytes follow, at most four; a set top bit
        // fails. Example: 0x02 0x2c 0x01 reads 300.
        if ((sizeByte & 0x80) != 0 || numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        std::uint32_t value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= (std::uint32_t) position[i] << (8 * i);
        position += numBytes;

        // Four bytes can exceed INT32_MAX, which would turn negative in an int.
        if (value > (std::uint32_t) INT32_MAX)
            return false;
        count = (int) value;
        return true;
    }

    // A NUL-terminated UTF-8 text as juce::OutputStream::writeString writes it.
    bool readText (bool& isEmpty)
    {
        // The search stops at the bytes left, so a text with no NUL fails instead of reading past
        // the end.
        const auto* nul = static_cast<const std::uint8_t*> (std::memchr (position, 0, remaining()));
        if (nul == nullptr)
            return false;

        const auto length = (size_t) (nul - position);
        if (length > 0 && ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (position), (int) length))
            return false;

        isEmpty = length == 0;
        position = nul + 1;
        return true;
    }

    StreamReader take (size_t size)
    {
        // The caller has already checked size against remaining(); take does not check it.
        StreamReader part (position, size);
        position += size;
        return part;
    }

    const std::uint8_t* data() const { return position; }

private:
    const std::uint8_t* position;
    const std::uint8_t* end;
};

bool isStringBody (const std::uint8_t* body, size_t size)
{
    // A string body is UTF-8 with exactly one NUL, as its last byte.
    if (size == 0 || body[size - 1] != 0)
        return false;
    const auto length = size - 1;
    if (std::memchr (body, 0, length) != nullptr)
        return false;
    return length == 0 || juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (body), (int) length);
}

bool checkValue (StreamReader& reader, int nesting);

bool checkArrayBody (StreamReader body, int nesting)
{
    int count = 0;
    // Each element needs at least its one-byte size count, so a count above the bytes left cannot
    // fit.
    if (nesting > maxNesting || ! body.readCount (count) || (size_t) count > body.remaining())
        return false;

    for (int i = 0; i < count; ++i)
        if (! checkValue (body, nesting + 1))
            return false;

    // The elements must use up the whole declared body, no more and no less.
    return body.remaining() == 0;
}

// juce::var::writeToStream: a size, then (when it is not 0) a marker and the body.
bool checkValue (StreamReader& reader, int nesting)
{
    int size = 0;
    if (! reader.readCount (size) || (size_t) size > reader.remaining())
        return false;
    if (size == 0)
        return true;

    auto value = reader.take ((size_t) size);
    std::uint8_t marker = 0;
    // Size is at least 1 here, so this read always finds the marker byte.
    value.readByte (marker);
    const auto bodySize = value.remaining();

    switch (marker)
    {
        case intMarker:       return bodySize == 4;
        case int64Marker:
        case doubleMarker:    return bodySize == 8;
        case boolTrueMarker:
        case boolFalseMarker:
        case undefinedMarker: return bodySize == 0;
        case stringMarker:    return isStringBody (value.data(), bodySize);
        // Binary data may hold any bytes, so any body size passes.
        case binaryMarker:    return true;
        case arrayMarker:     return checkArrayBody (value, nesting);
        default:              return false;
    }
}

// juce::ValueTree::writeToStream: type, properties (name, value), children.
// propertiesLeft: how many more properties the whole stream may hold.
bool checkTree (StreamReader& reader, int nesting, int& propertiesLeft)
{
    bool isEmpty = true;
    if (nesting > maxNesting || ! reader.readText (isEmpty) || isEmpty)
        return false;

    // Every property takes at least three bytes, every child at least four.
    int numProperties = 0;
    // Dividing by the minimum entry sizes rejects impossible counts before any loop runs. The
    // budget limits properties across all trees together.
    if (! reader.readCount (numProperties) || (size_t) numProperties > reader.remaining() / 3
        || numProperties > propertiesLeft)
        return false;
    propertiesLeft -= numProperties;

    for (int i = 0; i < numProperties; ++i)
        if (! reader.readText (isEmpty) || isEmpty || ! checkValue (reader, nesting))
            return false;

    int numChildren = 0;
    if (! reader.readCount (numChildren) || (size_t) numChildren > reader.remaining() / 4)
        return false;

    for (int i = 0; i < numChildren; ++i)
        if (! checkTree (reader, nesting + 1, propertiesLeft))
            return false;

    return true;
}
} // namespace

bool isWellFormedValueTreeStream (const void* data, size_t numBytes, int maxProperties)
{
    int propertiesLeft = maxProperties;
    // Refusing sizes above INT32_MAX keeps the (int) casts of text lengths in range.
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) INT32_MAX)
        return false;

    StreamReader reader (static_cast<const std::uint8_t*> (data), numBytes);
    // Any bytes left after the one top tree make the check fail.
    return checkTree (reader, 0, propertiesLeft) && reader.remaining() == 0;
}
} // namespace kestrune
