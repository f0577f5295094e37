/*
 * Encodes and decodes frames. FrameWriter builds one frame in a string and reserves four bytes for
 * the length, which finish() fills in. BodyReader walks a received body field by field, and
 * FrameSplitter gathers socket bytes and cuts them into Frame values. Every integer, the length
 * prefix included, is little-endian and written or read a byte at a time, so the host's byte order
 * does not matter.
 */
#include "webview/channel/Frames.h"

namespace kestrune::web::channel
{
namespace
{
// Writes the low size bytes of value, lowest first: 0x01020304 with size 4 becomes 04 03 02 01.
void appendInteger (std::string& bytes, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back ((char) (std::uint8_t) (value >> (8 * i)));
}

// Reads the four-byte length prefix; the caller has checked that four bytes are there.
std::uint32_t readLength (const char* data)
{
    std::uint32_t value = 0;

    for (int i = 0; i < 4; ++i)
        value |= (std::uint32_t) (std::uint8_t) data[i] << (8 * i);

    return value;
}
} // namespace

FrameWriter::FrameWriter (FrameType type)
{
    // Four zero bytes hold the length's place until finish(); the type byte follows at offset 4.
    bytes.assign (4, '\0');
    bytes.push_back ((char) type);
}

FrameWriter& FrameWriter::u8 (std::uint8_t value)
{
    appendInteger (bytes, value, 1);
    return *this;
}

FrameWriter& FrameWriter::u32 (std::uint32_t value)
{
    appendInteger (bytes, value, 4);
    return *this;
}

FrameWriter& FrameWriter::u64 (std::uint64_t value)
{
    appendInteger (bytes, value, 8);
    return *this;
}

FrameWriter& FrameWriter::text (std::string_view value)
{
    // A text that cannot fit makes the whole frame too long; finish() refuses it.
    if (value.size() > maxFrameBytes)
    {
        tooLong = true;
        return *this;
    }

    u32 ((std::uint32_t) value.size());
    bytes.append (value);
    return *this;
}

std::string FrameWriter::finish()
{
    // The length leaves out the prefix but counts the type byte: a frame with a type and one u32
    // has length 5.
    const auto length = bytes.size() - 4;

    // A refused frame comes back empty, which SocketChannel::send drops without sending.
    if (tooLong || length > maxFrameBytes)
        return {};

    for (int i = 0; i < 4; ++i)
        bytes[(std::size_t) i] = (char) (std::uint8_t) (length >> (8 * i));

    // Each writer gives one frame: after finish() its bytes have been moved out.
    return std::move (bytes);
}

std::uint64_t BodyReader::readInteger (std::size_t size)
{
    // Once a read fails, every later read fails too, even one that would fit, so a caller can read
    // all fields and check complete() once.
    if (! ok || rest.size() < size)
    {
        ok = false;
        return 0;
    }

    std::uint64_t value = 0;

    for (std::size_t i = 0; i < size; ++i)
        value |= (std::uint64_t) (std::uint8_t) rest[i] << (8 * i);

    rest.remove_prefix (size);
    return value;
}

std::uint8_t BodyReader::u8() { return (std::uint8_t) readInteger (1); }
std::uint32_t BodyReader::u32() { return (std::uint32_t) readInteger (4); }
std::uint64_t BodyReader::u64() { return readInteger (8); }

std::string BodyReader::text()
{
    // A failed length read leaves ok false and size 0, so the check below returns empty.
    const auto size = u32();

    // A claimed size larger than what is left fails instead of reading past the body.
    if (! ok || rest.size() < size)
    {
        ok = false;
        return {};
    }

    std::string value (rest.substr (0, size));
    rest.remove_prefix (size);
    return value;
}

void FrameSplitter::append (const char* data, std::size_t size)
{
    // Drop what has been consumed before growing, so the buffer stays near one frame.
    if (start > 0 && start >= buffer.size() / 2)
    {
        buffer.erase (0, start);
        start = 0;
    }

    buffer.append (data, size);
}

FrameSplitter::Result FrameSplitter::next (Frame& frame, std::string& problem)
{
    const auto available = buffer.size() - start;

    if (available < 4)
        return Result::needMore;

    const auto length = readLength (buffer.data() + start);

    // A zero length would leave no type byte, so the smallest valid length is 1.
    if (length == 0)
    {
        problem = "frame without a type";
        return Result::malformed;
    }

    // Checked before waiting for the bytes, so an over-limit length ends the stream at once
    // instead of being buffered toward.
    if (length > maxFrameBytes)
    {
        problem = "frame of " + std::to_string (length) + " bytes is over the limit of " + std::to_string (maxFrameBytes);
        return Result::malformed;
    }

    // Example: length 9 needs 13 bytes from start; with 10 available it waits.
    if (available - 4 < length)
        return Result::needMore;

    frame.type = (FrameType) (std::uint8_t) buffer[start + 4];
    // The body is the length - 1 bytes after the type byte at start + 4.
    frame.body.assign (buffer, start + 5, length - 1);
    start += 4 + (std::size_t) length;

    // When everything is consumed the buffer is emptied, so a stream of whole frames rarely
    // reaches append's erase.
    if (start == buffer.size())
    {
        buffer.clear();
        start = 0;
    }

    return Result::frame;
}
} // namespace kestrune::web::channel
