// The plug-in's end of the web view channel, served by a thread of its own: what waits in
// either direction stays bounded while the other side does not read, nothing spins, and
// everything arrives in order once it reads again. No display needed.
#include "webview/ChannelThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using namespace kestrune::web;
using namespace kestrune::web::channel;
using namespace std::chrono_literals;

struct SocketPair
{
    SocketPair() { EXPECT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair()
    {
        if (fds[1] >= 0)
            close (fds[1]);
    }

    int fds[2] { -1, -1 };
};

std::string numberedFrame (std::uint64_t number, std::size_t textBytes)
{
    return FrameWriter (FrameType::log).u64 (number).text (std::string (textBytes, 'x')).finish();
}

std::uint64_t numberOf (const Frame& frame)
{
    BodyReader body (frame.body);
    return body.u64();
}

// Counts framesArrived calls and lets the test wait for the next one.
struct ArrivalSignal
{
    std::function<void()> callback()
    {
        return [this]
        {
            const std::lock_guard<std::mutex> guard (lock);
            ++calls;
            changed.notify_all();
        };
    }

    bool waitForCalls (int count)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, 30s, [&] { return calls >= count; });
    }

    int callCount()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return calls;
    }

    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
};

// Reads the peer's end until the given frames have come, in order.
std::vector<std::uint64_t> readNumbers (int fd, std::size_t count)
{
    SocketChannel reader (dup (fd));
    std::vector<std::uint64_t> numbers;
    std::string problem;
    const auto deadline = std::chrono::steady_clock::now() + 30s;

    while (numbers.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        if (! reader.receive (1 << 20, problem, [&] (Frame&& frame) { numbers.push_back (numberOf (frame)); }))
            break;

        std::this_thread::yield();
    }

    return numbers;
}

// The /proc entry of the channel's thread (it names itself "webview channel"); empty when
// there is none.
std::filesystem::path channelThreadTask()
{
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string name;
        std::getline (std::ifstream (task.path() / "comm"), name);
        if (name == "webview channel")
            return task.path();
    }
    return {};
}

// Switches of the channel's thread so far, voluntary and not; -1 without the thread.
long channelThreadSwitches()
{
    const auto task = channelThreadTask();
    if (task.empty())
        return -1;

    std::ifstream status (task / "status");
    long total = 0;
    for (std::string line; std::getline (status, line);)
        if (line.find ("ctxt_switches:") != std::string::npos)
            total += std::stol (line.substr (line.find (':') + 1));
    return total;
}

// True while the channel's thread is blocked in a system call ('S' in its stat line): with
// nothing more to do, as no wake-up is pending that would have made it runnable.
bool channelThreadSleeps()
{
    const auto task = channelThreadTask();
    std::string stat;
    if (task.empty() || ! std::getline (std::ifstream (task / "stat"), stat))
        return false;
    const auto end = stat.rfind (") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

// Fills the socket's own buffer from fd with small numbered frames (from 1,000,000 on), so
// that whatever is sent later waits; returns their numbers.
std::vector<std::uint64_t> fillSocketBuffer (int fd)
{
    std::vector<std::uint64_t> numbers;

    for (std::uint64_t number = 1000000;; ++number)
    {
        const auto frame = numberedFrame (number, 1);
        const auto sent = ::send (fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);

        if (sent < 0)
            break;

        EXPECT_EQ (sent, (ssize_t) frame.size()) << "small frames go whole or not at all";
        numbers.push_back (number);
    }

    return numbers;
}

// Fills the channel towards a peer that does not read until a frame is refused; returns how
// many were taken.
std::uint64_t fillUntilFull (ChannelThread& channel, std::size_t frameTextBytes)
{
    std::uint64_t taken = 0;

    while (taken < 10000 && channel.send (numberedFrame (taken, frameTextBytes)) == ChannelThread::Sent::queued)
        ++taken;

    return taken;
}

TEST (ChannelThread, UnsentBytesStayBoundedAndAllArriveInOrderOnceThePeerReads)
{
    SocketPair pair;
    auto expected = fillSocketBuffer (pair.fds[0]);
    ArrivalSignal arrivals;
    ChannelThread channel (pair.fds[0], arrivals.callback(), { 256 * 1024, 1 << 20 });

    const auto taken = fillUntilFull (channel, 16 * 1024);
    ASSERT_LT (taken, 10000u) << "a peer that does not read must fill the channel";
    EXPECT_LE (channel.unsentBytes(), 256u * 1024u);

    // No spinning meanwhile: the thread sleeps in poll() until the socket takes bytes. It may
    // still be handling the last sends (a busy machine keeps it waiting for a core), so the
    // count starts once it sleeps.
    const auto settled = std::chrono::steady_clock::now() + 10s;
    while (! channelThreadSleeps() && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for (1ms);
    const auto before = channelThreadSwitches();
    ASSERT_GE (before, 0) << "the channel's thread is named";
    std::this_thread::sleep_for (500ms);
    EXPECT_LE (channelThreadSwitches() - before, 5) << "the thread woke up while nothing could be written";

    for (std::uint64_t i = 0; i < taken; ++i)
        expected.push_back (i);
    EXPECT_EQ (readNumbers (pair.fds[1], expected.size()), expected);

    // Room again; a frame larger than the limit is taken while nothing waits. The thread
    // counts its last write once it gets a core again, which may come after the peer read it.
    const auto drained = std::chrono::steady_clock::now() + 60s;
    while (channel.unsentBytes() != 0 && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for (1ms);
    EXPECT_EQ (channel.unsentBytes(), 0u);
    EXPECT_EQ (channel.send (numberedFrame (taken, 1 << 20)), ChannelThread::Sent::queued);
    EXPECT_EQ (readNumbers (pair.fds[1], 1), std::vector<std::uint64_t> { taken });
    EXPECT_EQ (arrivals.callCount(), 0);
}

TEST (ChannelThread, WaitingSenderGoesOnWithRoomAndGivesUpOnStop)
{
    for (const bool stopInstead : { false, true })
    {
        SCOPED_TRACE (stopInstead ? "stopped" : "peer reads");
        SocketPair pair;
        const auto filled = fillSocketBuffer (pair.fds[0]).size();
        ArrivalSignal arrivals;
        ChannelThread channel (pair.fds[0], arrivals.callback(), { 64 * 1024, 1 << 20 });
        const auto taken = fillUntilFull (channel, 8 * 1024);

        auto waiting = std::async (std::launch::async, [&] { return channel.sendWhenRoom (numberedFrame (taken, 8 * 1024)); });

        if (stopInstead)
        {
            channel.stop();
            ASSERT_EQ (waiting.wait_for (30s), std::future_status::ready);
            EXPECT_FALSE (waiting.get());
            EXPECT_EQ (channel.send (numberedFrame (taken + 1, 1)), ChannelThread::Sent::ended);
        }
        else
        {
            const auto numbers = readNumbers (pair.fds[1], filled + taken + 1);
            ASSERT_EQ (numbers.size(), filled + taken + 1);
            EXPECT_EQ (numbers.back(), taken);
            EXPECT_TRUE (waiting.get());
        }
    }
}

TEST (ChannelThread, UnreadFramesAreBoundedAndHandedOverOnce)
{
    SocketPair pair;
    ArrivalSignal arrivals;
    ChannelThread channel (pair.fds[0], arrivals.callback(), { 1 << 20, 64 * 1024 });

    // The peer writes until the socket takes no more: the thread has stopped reading.
    SocketChannel writer (dup (pair.fds[1]));
    std::uint64_t written = 0;

    while (written < 10000)
    {
        ASSERT_TRUE (writer.send (numberedFrame (written, 4 * 1024)));

        if (writer.hasUnsentBytes())
            break;

        ++written;
    }

    ASSERT_LT (written, 10000u) << "reading must pause while frames wait to be taken";
    ASSERT_TRUE (arrivals.waitForCalls (1));
    EXPECT_EQ (arrivals.callCount(), 1) << "one hand-over until the frames are taken";

    std::vector<std::uint64_t> numbers;
    const auto deadline = std::chrono::steady_clock::now() + 30s;

    while (numbers.size() <= written && std::chrono::steady_clock::now() < deadline)
    {
        const auto before = numbers.size();
        auto arrived = channel.takeFrames();
        EXPECT_LE (arrived.frames.size() * 4 * 1024, 64u * 1024u + (1u << 20)) << "at most the limit and one read";

        for (const auto& frame : arrived.frames)
            numbers.push_back (numberOf (frame));

        ASSERT_TRUE (writer.flush());

        if (numbers.size() == before)
            std::this_thread::sleep_for (1ms);
    }

    ASSERT_EQ (numbers.size(), written + 1);
    for (std::uint64_t i = 0; i <= written; ++i)
        ASSERT_EQ (numbers[i], i);
}

TEST (ChannelThread, TheEndComesAfterTheLastFrames)
{
    SocketPair pair;
    ArrivalSignal arrivals;
    ChannelThread channel (pair.fds[0], arrivals.callback());

    const auto frame = numberedFrame (7, 10);
    ASSERT_EQ (write (pair.fds[1], frame.data(), frame.size()), (ssize_t) frame.size());
    close (pair.fds[1]);
    pair.fds[1] = -1;

    std::vector<Frame> frames;
    ChannelThread::Arrived arrived;

    for (int calls = 1; ! arrived.ended && arrivals.waitForCalls (calls); ++calls)
    {
        arrived = channel.takeFrames();
        frames.insert (frames.end(), arrived.frames.begin(), arrived.frames.end());
    }

    ASSERT_TRUE (arrived.ended);
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (numberOf (frames[0]), 7u);
    EXPECT_EQ (arrived.problem, "the other side closed the channel");
    EXPECT_EQ (channel.send (numberedFrame (8, 1)), ChannelThread::Sent::ended);
}
} // namespace
