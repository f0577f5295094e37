#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// The frames that the plug-in and its web view program exchange over their one socket.
// Plain C++ without JUCE or GLib: both sides build it.
//
// On the wire a frame is a 4-byte little-endian length, then that many bytes: one type
// byte and the body. Bodies are sequences of fixed-size little-endian integers and texts
// (a 4-byte length, then the bytes).
namespace kestrune::web::channel
{
// Longest frame either side accepts; a longer claimed length ends the channel.
inline constexpr std::uint32_t maxFrameBytes = 128u * 1024u * 1024u;

// Part of the name under which the web view program takes plug-ins: plug-ins whose frames
// differ from these use a program of their own.
inline constexpr int protocolVersion = 2;

enum class FrameType : std::uint8_t
{
    // To the web view program.
    start = 1,         // u8 debug, text user agent, u8 serves local origin, u64 window to embed into,
                       // text name of the page's signal event (empty: none)
    addInitScript = 2, // text script
    navigate = 3,      // text url
    evaluate = 4,      // u64 id (0: no answer wanted), text script
    resource = 5,      // u64 request id, u8 found, text mime type, text data
    resize = 6,        // u32 width, u32 height (pixels), u32 width, u32 height (the editor's units)
    shutdown = 7,      // empty

    // From the web view program.
    ready = 64,             // u32 process id of the program: the view exists and can load pages and run scripts
    evaluationResult = 65,  // u64 id, text error, u8 has JSON, text JSON
    resourceRequest = 66,   // u64 request id, text path under the local origin
    log = 67,               // text line
    failed = 68,            // text reason: the view could not be made; the channel ends
    pageReplaced = 69,      // empty: the web process ended and the page is being loaded again
    pageAbandoned = 70,     // text reason: the page keeps losing its web process and is given up; the channel ends
    pageSignalled = 71,     // empty: the page dispatched its signal event
    pageUnavailable = 72,   // text reason: the app's page could not be loaded; the program ends
};

// Writes one frame.
class FrameWriter
{
public:
    explicit FrameWriter (FrameType type);

    FrameWriter& u8 (std::uint8_t value);
    FrameWriter& u32 (std::uint32_t value);
    FrameWriter& u64 (std::uint64_t value);
    FrameWriter& text (std::string_view value);

    // The frame's bytes; empty when it would be longer than maxFrameBytes.
    std::string finish();

private:
    std::string bytes;
    bool tooLong = false; // a text alone was longer than a frame may be
};

struct Frame
{
    FrameType type {};
    std::string body;
};

// Reads a body's fields in order. Any read past the end (or a text longer than what is
// left) marks the reader as failed and gives zero or empty values from then on.
class BodyReader
{
public:
    explicit BodyReader (std::string_view body) : rest (body) {}
    // The reader only views the body: a temporary text would be gone before the first read.
    template <typename Text, typename = std::enable_if_t<std::is_same_v<Text, std::string>>>
    explicit BodyReader (Text&&) = delete;

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string text();

    // True when every field was there and nothing is left over.
    bool complete() const noexcept { return ok && rest.empty(); }

private:
    std::uint64_t readInteger (std::size_t size);

    std::string_view rest;
    bool ok = true;
};

// Cuts a byte stream into frames. The buffer only ever holds bytes that have arrived, so a
// claimed length costs nothing until its bytes come.
class FrameSplitter
{
public:
    void append (const char* data, std::size_t size);

    enum class Result
    {
        frame,
        needMore,
        malformed,
    };

    // Takes the next whole frame out of the buffer. On malformed, problem says why; the
    // stream cannot be read further.
    Result next (Frame& frame, std::string& problem);

    std::size_t bufferedBytes() const noexcept { return buffer.size() - start; }

private:
    std::string buffer;
    std::size_t start = 0;
};
} // namespace kestrune::web::channel
