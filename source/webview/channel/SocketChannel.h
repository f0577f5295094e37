#pragma once

#include "webview/channel/Frames.h"

#include <deque>
#include <string>

namespace kestrune::web::channel
{
// One end of the frame socket, non-blocking in both directions: reading takes what has
// arrived, sending queues and writes what the socket takes now. The owner's event loop
// calls receive() when the socket is readable and flush() while hasUnsentBytes().
// The descriptor is owned and closed with the object.
class SocketChannel
{
public:
    explicit SocketChannel (int socketFd);
    ~SocketChannel();

    SocketChannel (const SocketChannel&) = delete;
    SocketChannel& operator= (const SocketChannel&) = delete;

    int descriptor() const noexcept { return fd; }

    // Reads at most maxBytes of what has arrived and hands every whole frame to onFrame, as an
    // rvalue that onFrame may keep.
    // False when the channel has ended: the other side closed it, an error, or a malformed
    // frame (then problem says why). onFrame may not destroy the channel.
    template <typename OnFrame>
    bool receive (std::size_t maxBytes, std::string& problem, OnFrame&& onFrame)
    {
        const bool open = readAvailable (maxBytes, problem);
        Frame frame;

        for (;;)
        {
            const auto result = splitter.next (frame, problem);

            if (result == FrameSplitter::Result::needMore)
                return open;

            if (result == FrameSplitter::Result::malformed)
            {
                failed = true;
                return false;
            }

            onFrame (std::move (frame));
        }
    }

    // Queues the frame's bytes and writes what the socket takes now. An empty frame (one
    // that FrameWriter refused) is not sent. False when the channel has failed.
    bool send (std::string frameBytes);
    bool flush();
    bool hasUnsentBytes() const noexcept { return ! outgoing.empty(); }
    std::size_t unsentBytes() const noexcept { return unsent; }
    bool hasFailed() const noexcept { return failed; }

private:
    bool readAvailable (std::size_t maxBytes, std::string& problem);

    int fd = -1;
    bool failed = false;
    FrameSplitter splitter;
    std::deque<std::string> outgoing;
    std::size_t sentOfFirst = 0;
    std::size_t unsent = 0;
};
} // namespace kestrune::web::channel
