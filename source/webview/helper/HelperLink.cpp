/*
 * Drives a SocketChannel from GLib's main loop. A read watch passes arriving frames to onFrame
 * until the channel ends, then end() runs onEnd once. Sending queues bytes and keeps a write watch
 * only while bytes remain. closeAfterSending stops reading and schedules closingDone through
 * closingSource, as soon as the queue empties or after one second. Log lines are counted instead
 * of queued over a backlog, and drain() writes what is left with short blocking polls.
 */
#include "webview/helper/HelperLink.h"

#include <glib-unix.h>
#include <poll.h>

namespace kestrune::web::helper
{
namespace
{
// Bytes taken per wake-up, so that a large frame does not hold up drawing.
constexpr std::size_t readBudget = 4 * 1024 * 1024;

// Log lines are what a plug-in that has stopped reading can do without: over this backlog
// they are counted instead of queued.
constexpr std::size_t maxBacklogForLogs = 1024 * 1024;
} // namespace

HelperLink::HelperLink (int socketFd, std::function<void (const channel::Frame&)> onFrameToUse, std::function<void (const std::string&)> onEndToUse)
    : socket (socketFd), onFrame (std::move (onFrameToUse)), onEnd (std::move (onEndToUse))
{
    // G_IO_HUP and G_IO_ERR wake the watch too, so receive sees the close or error and the link
    // ends.
    readWatch = g_unix_fd_add (socket.descriptor(), (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, this);
}

HelperLink::~HelperLink()
{
    // A source still attached holds this as its data and is removed so it cannot fire on a
    // destroyed link.
    if (readWatch != 0)
        g_source_remove (readWatch);

    if (writeWatch != 0)
        g_source_remove (writeWatch);

    if (closingSource != 0)
        g_source_remove (closingSource);
}

gboolean HelperLink::onReadable (gint, GIOCondition, gpointer data)
{
    auto& link = *static_cast<HelperLink*> (data);
    std::string problem;

    // Each frame is passed on as it is cut; the budget is tested between recv chunks.
    if (link.socket.receive (readBudget, problem, [&link] (const channel::Frame& frame) { link.onFrame (frame); }))
        return G_SOURCE_CONTINUE;

    // Returning G_SOURCE_REMOVE removes the source, so its id is cleared first; end() ignores a
    // second call.
    link.readWatch = 0;
    link.end (problem);
    return G_SOURCE_REMOVE;
}

gboolean HelperLink::onWritable (gint, GIOCondition, gpointer data)
{
    auto& link = *static_cast<HelperLink*> (data);
    link.socket.flush();

    // The watch stays while bytes remain; on failure or an empty queue it is dropped.
    if (link.socket.hasUnsentBytes() && ! link.socket.hasFailed())
        return G_SOURCE_CONTINUE;

    link.writeWatch = 0;

    // A waiting close can run now: the queue has emptied or failed, so done need not wait for the
    // deadline.
    if (link.closingDone)
        link.closeSoon();

    return G_SOURCE_REMOVE;
}

void HelperLink::closeAfterSending (std::function<void()> done)
{
    // Setting ended makes later send() calls do nothing and keeps onEnd from running.
    ended = true;
    closingDone = std::move (done);

    if (readWatch != 0)
        g_source_remove (readWatch);

    readWatch = 0;

    // With no write watch nothing is queued or the channel failed, so done runs at the next idle;
    // otherwise the one-second timeout is a deadline that onWritable can bring forward.
    if (writeWatch == 0)
        closeSoon();
    else
        closingSource = g_timeout_add (1000, onClosingDone, this);
}

void HelperLink::closeSoon()
{
    // Replaces the pending deadline so done runs only once.
    if (closingSource != 0)
        g_source_remove (closingSource);

    closingSource = g_idle_add (onClosingDone, this);
}

gboolean HelperLink::onClosingDone (gpointer data)
{
    auto& link = *static_cast<HelperLink*> (data);
    link.closingSource = 0;
    // done is moved out and closingDone cleared before the call, because done may destroy the link
    // and nothing of it may be touched afterwards.
    auto done = std::move (link.closingDone);
    link.closingDone = nullptr;
    done(); // may destroy the link
    return G_SOURCE_REMOVE;
}

void HelperLink::send (std::string frameBytes)
{
    if (ended)
        return;

    socket.send (std::move (frameBytes));
    watchWrites();
}

void HelperLink::log (const std::string& line)
{
    // Example: with 2 MiB queued, lines are counted; once the plug-in reads the queue below 1 MiB,
    // the next line is preceded by a frame giving how many were dropped.
    if (socket.unsentBytes() > maxBacklogForLogs)
    {
        ++droppedLogLines;
        return;
    }

    if (droppedLogLines > 0)
    {
        send (channel::FrameWriter (channel::FrameType::log).text (std::to_string (droppedLogLines) + " log lines dropped while the plug-in did not read").finish());
        droppedLogLines = 0;
    }

    send (channel::FrameWriter (channel::FrameType::log).text (line).finish());
}

void HelperLink::watchWrites()
{
    // At most one write watch exists at a time; a failed channel gets none.
    if (writeWatch == 0 && socket.hasUnsentBytes() && ! socket.hasFailed())
        writeWatch = g_unix_fd_add (socket.descriptor(), G_IO_OUT, onWritable, this);
}

void HelperLink::drain()
{
    // Bounded: a plug-in that no longer reads cannot keep this program alive.
    for (int attempt = 0; attempt < 50 && socket.hasUnsentBytes() && ! socket.hasFailed(); ++attempt)
    {
        // Each attempt waits up to 20 ms for the socket to take bytes, so drain returns within
        // about a second.
        pollfd descriptor { socket.descriptor(), POLLOUT, 0 };
        poll (&descriptor, 1, 20);
        socket.flush();
    }
}

void HelperLink::end (const std::string& reason)
{
    // onEnd runs at most once, and not at all after closeAfterSending.
    if (ended)
        return;

    ended = true;
    onEnd (reason);
}
} // namespace kestrune::web::helper
