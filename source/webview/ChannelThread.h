#pragma once

#include "webview/channel/SocketChannel.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::web
{
// What a frame reader made of a frame on the channel's thread.
struct FrameContent
{
    virtual ~FrameContent() = default;
};

// A frame as it is handed over, with what the reader made of it (null when it made nothing).
struct ArrivedFrame : channel::Frame
{
    std::unique_ptr<FrameContent> content;
};

// Runs on the channel's thread for each frame read, before the frame is handed over, so that
// the reading of a large body costs that thread rather than the one taking the frames. It
// may take the frame's body, and must not wait.
using FrameReader = std::function<std::unique_ptr<FrameContent> (channel::Frame& frame)>;

// The plug-in's end of the channel to the web view program, served by a thread of its own
// that reads and writes the socket as it becomes ready (poll(), never a timer). Nothing of
// the channel is registered with the host's event loop: hosts differ in how well they cope
// with descriptors added or removed while a plug-in window is open.
//
// Both directions are bounded. Frames waiting to be written are at most maxUnsentBytes (a
// single frame is always taken while nothing waits); frames read and not yet taken are at
// most maxUnreadBytes, after which the thread stops reading until they are taken.
class ChannelThread
{
public:
    struct Limits
    {
        std::size_t maxUnsentBytes = 16u * 1024u * 1024u;
        std::size_t maxUnreadBytes = 16u * 1024u * 1024u;
    };

    // framesArrived runs on the channel's thread when frames wait to be taken (or the
    // channel ended) and nobody was told so since the last takeFrames(); it must not wait.
    // The frames count against maxUnreadBytes as they were read, whatever readFrame made
    // of them.
    ChannelThread (int socketFd, std::function<void()> framesArrived, Limits limits, FrameReader readFrame = {});
    ChannelThread (int socketFd, std::function<void()> framesArrived) : ChannelThread (socketFd, std::move (framesArrived), Limits {}) {}

    // Stops the thread without waiting for the other side, and closes the socket.
    ~ChannelThread();

    ChannelThread (const ChannelThread&) = delete;
    ChannelThread& operator= (const ChannelThread&) = delete;

    enum class Sent
    {
        queued,
        full,  // over maxUnsentBytes: not queued
        ended, // the channel has ended or is stopping
    };

    // Any thread; never waits. An empty frame (one that FrameWriter refused) is not sent.
    Sent send (std::string frame);

    // Any thread but the channel's: waits while the frame does not fit. False when the
    // channel ended or stopped first.
    bool sendWhenRoom (std::string frame);

    struct Arrived
    {
        std::vector<ArrivedFrame> frames;
        bool ended = false;  // after these frames, nothing more comes
        std::string problem; // why it ended; empty when the other side closed the channel
    };

    Arrived takeFrames();

    // Ends the thread's work: it writes what the socket takes at once, then stops; waiting
    // senders give up. The destructor does this too.
    void stop();

    std::size_t unsentBytes() const;

private:
    void run();
    bool fits (std::size_t frameBytes) const;
    void wake();

    channel::SocketChannel socket;
    std::function<void()> framesArrived;
    const Limits limits;
    const FrameReader readFrame;
    int wakeFd = -1;

    mutable std::mutex lock;
    std::condition_variable roomMade;
    std::deque<std::string> toSend;
    std::size_t toSendBytes = 0;
    std::size_t socketUnsentBytes = 0; // queued inside socket, mirrored for other threads
    std::vector<ArrivedFrame> unread;
    std::size_t unreadBytes = 0;
    bool ended = false;
    std::string problem;
    bool stopping = false;
    bool told = false;

    std::thread thread;
};
} // namespace kestrune::web
