/*
 * Runs a socket on its own thread and exchanges whole frames with callers on other threads.
 * Senders queue frames under the mutex and wake the thread through an eventfd. The thread moves
 * the queue into the socket, polls the socket and the eventfd, reads arriving frames into the
 * unread list, and calls framesArrived once until takeFrames collects them. Two byte limits give
 * back-pressure: sending fails or waits while unsent bytes exceed maxUnsentBytes, and reading
 * pauses once uncollected bytes reach maxUnreadBytes. The thread ends on stop, on a write or wait
 * failure, or when receive reports the end, which is recorded for takeFrames.
 */
#include "webview/ChannelThread.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <utility>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrune::web
{
namespace
{
// Bytes read per round, so that writing gets its turn during a large incoming frame.
constexpr std::size_t readBudget = 1024 * 1024;

// As tools and /proc show it (at most 15 characters).
constexpr const char* threadName = "webview channel";

std::size_t frameBytes (const channel::Frame& frame)
{
    // Counts the body plus a fixed 5, so a 100-byte body counts 105 against the unread limit.
    return frame.body.size() + 5;
}
} // namespace

ChannelThread::ChannelThread (int socketFd, std::function<void()> framesArrivedToUse, Limits limitsToUse, FrameReader reader)
    : socket (socketFd), framesArrived (std::move (framesArrivedToUse)), limits (limitsToUse), readFrame (std::move (reader))
{
    // Non-blocking, so neither wake's write nor the thread's read of it can block.
    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    if (wakeFd < 0)
    {
        // No thread is started; the channel reports itself ended at once, with the reason, through
        // framesArrived and takeFrames.
        ended = true;
        problem = std::string ("no wake-up descriptor: ") + std::strerror (errno);
        told = true;
        framesArrived();
        return;
    }

    thread = std::thread ([this] { run(); });
    // Named before the constructor returns, so that the name is there as soon as the thread is.
    pthread_setname_np (thread.native_handle(), threadName);
}

ChannelThread::~ChannelThread()
{
    stop();

    // stop has been signalled, so the thread returns at its next round and join completes.
    if (thread.joinable())
        thread.join();

    if (wakeFd >= 0)
        close (wakeFd);
}

void ChannelThread::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that a sender between its check and its wait cannot miss it.
        stopping = true;
    }

    roomMade.notify_all();
    // Pulls the thread out of poll; if it is busy, the eventfd counter just stays set until its
    // next poll.
    wake();
}

void ChannelThread::wake()
{
    if (wakeFd < 0)
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
}

bool ChannelThread::fits (std::size_t bytes) const
{
    const auto waiting = toSendBytes + socketUnsentBytes;
    // An empty queue takes any frame, even one over the limit, so a big frame cannot wait forever;
    // with limit 10 and 8 waiting, a 2-byte frame fits and a 3-byte one does not.
    return waiting == 0 || waiting + bytes <= limits.maxUnsentBytes;
}

ChannelThread::Sent ChannelThread::send (std::string frame)
{
    // An empty frame counts as queued without being stored.
    if (frame.empty())
        return Sent::queued;

    bool wasIdle = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (ended || stopping)
            return Sent::ended;

        if (! fits (frame.size()))
            return Sent::full;

        // The thread is woken only when the queue goes from empty to non-empty; a non-empty queue
        // means a wake-up is already pending.
        wasIdle = toSend.empty();
        toSendBytes += frame.size();
        toSend.push_back (std::move (frame));
    }

    if (wasIdle)
        wake();

    return Sent::queued;
}

bool ChannelThread::sendWhenRoom (std::string frame)
{
    if (frame.empty())
        return true;

    bool wasIdle = false;

    {
        std::unique_lock<std::mutex> guard (lock);
        // Blocks the caller until the thread has moved enough into the socket, or the channel ends
        // or stops; each of those paths notifies roomMade.
        roomMade.wait (guard, [&] { return ended || stopping || fits (frame.size()); });

        if (ended || stopping)
            return false;

        wasIdle = toSend.empty();
        toSendBytes += frame.size();
        toSend.push_back (std::move (frame));
    }

    if (wasIdle)
        wake();

    return true;
}

ChannelThread::Arrived ChannelThread::takeFrames()
{
    Arrived arrived;
    bool wasPaused = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        arrived.frames.swap (unread);
        // Checked before resetting: reading that the limit paused needs a wake-up to resume.
        wasPaused = unreadBytes >= limits.maxUnreadBytes;
        unreadBytes = 0;
        arrived.ended = ended;
        arrived.problem = problem;
        // Re-arms framesArrived for the next arrival.
        told = false;
    }

    if (wasPaused)
        wake();

    return arrived;
}

std::size_t ChannelThread::unsentBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return toSendBytes + socketUnsentBytes;
}

void ChannelThread::run()
{
    // Set when the socket reports a hang-up or error while reading is paused: it is left out
    // of poll() until reading resumes, which then sees the end.
    bool hangUpWhilePaused = false;

    for (;;)
    {
        std::deque<std::string> batch;
        bool readPaused = false;
        bool stopNow = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            batch.swap (toSend);
            // Frames move from the queue to the socket's account, so fits keeps counting them
            // until the socket reports them written.
            socketUnsentBytes += toSendBytes;
            toSendBytes = 0;
            readPaused = unreadBytes >= limits.maxUnreadBytes;
            stopNow = stopping;
        }

        bool writing = true;

        // A failed send stops the batch; the frames after it are dropped as the channel ends.
        for (auto& frame : batch)
            if (! (writing = socket.send (std::move (frame))))
                break;

        {
            const std::lock_guard<std::mutex> guard (lock);
            socketUnsentBytes = socket.unsentBytes();
        }

        roomMade.notify_all();

        // Stopping: what the socket took is sent (the program's shutdown frame, usually);
        // the rest is dropped rather than waited for.
        if (stopNow)
            return;

        std::vector<std::pair<ArrivedFrame, std::size_t>> frames; // with their size as read
        std::string endProblem;
        bool open = writing;

        if (! writing)
            endProblem = "writing failed";

        if (open)
        {
            if (! readPaused)
                hangUpWhilePaused = false;

            pollfd descriptors[2] {};
            descriptors[0].fd = socket.descriptor();
            // POLLOUT only while the socket holds unwritten bytes, POLLIN only while reading is
            // not paused.
            descriptors[0].events = (short) ((readPaused ? 0 : POLLIN) | (socket.hasUnsentBytes() ? POLLOUT : 0));

            // An fd of -1 makes poll skip the socket; a hung-up socket reports POLLHUP whatever
            // the events, which would wake the loop at once on every round while reading is
            // paused.
            if (descriptors[0].events == 0 || (readPaused && hangUpWhilePaused))
                descriptors[0].fd = -1;

            descriptors[1].fd = wakeFd;
            descriptors[1].events = POLLIN;

            // Waits with no timeout; EINTR just starts another round.
            if (poll (descriptors, 2, -1) < 0 && errno != EINTR)
            {
                open = false;
                endProblem = std::string ("waiting failed: ") + std::strerror (errno);
            }
            else
            {
                if ((descriptors[1].revents & POLLIN) != 0)
                {
                    std::uint64_t count = 0;
                    // Drains the counter so the eventfd stops reporting readable.
                    [[maybe_unused]] const auto taken = read (wakeFd, &count, sizeof (count));
                }

                const auto ready = descriptors[0].fd >= 0 ? descriptors[0].revents : 0;

                // Writing comes before reading; a failed flush ends the channel.
                if ((ready & POLLOUT) != 0 && ! socket.flush())
                {
                    open = false;
                    endProblem = "writing failed";
                }
                else if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0)
                {
                    // While paused, the hang-up is only noted; otherwise at most readBudget bytes
                    // are read this round, and a false result ends the channel.
                    if (readPaused)
                        hangUpWhilePaused = true;
                    else
                        open = socket.receive (readBudget, endProblem, [this, &frames] (channel::Frame&& frame)
                        {
                            const auto bytes = frameBytes (frame);
                            ArrivedFrame arrived;
                            static_cast<channel::Frame&> (arrived) = std::move (frame);
                            // Content is decoded here on the channel thread, so takeFrames hands
                            // it over ready-made.
                            if (readFrame)
                                arrived.content = readFrame (arrived);
                            frames.emplace_back (std::move (arrived), bytes);
                        });
                }
            }
        }

        bool tell = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            socketUnsentBytes = socket.unsentBytes();

            for (auto& [frame, bytes] : frames)
            {
                // Counted with frameBytes so that the unread limit pauses reading from the next
                // round.
                unreadBytes += bytes;
                unread.push_back (std::move (frame));
            }

            if (! open)
            {
                ended = true;
                problem = endProblem;
            }

            // framesArrived is called at most once until takeFrames clears told, so many arrivals
            // cost one notification.
            if (! told && (! unread.empty() || ended))
                told = tell = true;
        }

        roomMade.notify_all();

        // Called outside the lock, on the channel thread.
        if (tell)
            framesArrived();

        if (! open)
            return;
    }
}
} // namespace kestrune::web
