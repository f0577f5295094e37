/*
 * Drives GLib's default main context from JUCE's message thread. start acquires the context and
 * queues a first iterate; iterate runs prepare, query, poll, check and dispatch rounds until
 * nothing is ready. It then hands the wanted descriptors to JUCE's event loop and turns GLib's
 * timeout into a timer or an async update. Descriptor callbacks, the timer and the async update
 * all re-enter iterate, and the iterating flag keeps those calls from nesting. stop drains
 * finished work, then removes every watch, timer and pending update before releasing the context.
 */
#include "webbridge/webview/GlibPump.h"

namespace kestrune::web
{
namespace
{
// Bounds the work done in one go so that JUCE's own messages keep flowing while GLib is busy.
constexpr int maxDispatchRounds = 64;
}

GlibPump::~GlibPump()
{
    // Removes the descriptor callbacks that capture this and releases the context; stop does
    // nothing when the pump never started.
    stop();
}

void GlibPump::start()
{
    if (running)
        return;

    context = g_main_context_default();

    // If another thread owns the default context, acquiring fails and the pump stays stopped;
    // start may be called again later.
    if (! g_main_context_acquire (context))
        return;

    running = true;
    // The first round runs from the message loop, not inside start.
    triggerAsyncUpdate();
}

void GlibPump::stop()
{
    if (! running)
        return;

    // Lets already finished work (cancelled completions, closing pages) clean up.
    for (int round = 0; round < maxDispatchRounds && g_main_context_iteration (context, FALSE); ++round)
    {
    }

    running = false;
    stopTimer();
    cancelPendingUpdate();
    unwatchAll();
    g_main_context_release (context);
    context = nullptr;
}

void GlibPump::iterate()
{
    if (! running || iterating)
        return;

    iterating = true;
    // Any pending timer is dropped here; scheduleNext sets a fresh one from this call's timeout.
    stopTimer();

    int timeoutMs = 0;

    for (int round = 0; round < maxDispatchRounds; ++round)
    {
        gint priority = 0;
        g_main_context_prepare (context, &priority);

        int count = 0;

        // query returns how many descriptors it needs, so the buffer grows and the query repeats
        // until every GPollFD is filled in: with 0 slots and 3 needed, resize to 3, and the second
        // query returns 3 and ends the loop.
        while ((count = g_main_context_query (context, priority, &timeoutMs, pollFds.data(), (gint) pollFds.size()))
               > (int) pollFds.size())
            pollFds.resize ((size_t) count);

        // A zero timeout only samples readiness; the actual waiting is left to JUCE's event loop.
        if (count > 0)
            g_poll (pollFds.data(), (guint) count, 0);

        if (g_main_context_check (context, priority, pollFds.data(), count))
        {
            g_main_context_dispatch (context);
            // A dispatch may make more work ready, so the next round, or the next update, comes
            // without delay.
            timeoutMs = 0;
            continue;
        }

        // Reached only when nothing was ready; these descriptors are what GLib waits on next.
        watch ({ pollFds.begin(), pollFds.begin() + count });
        break;
    }

    iterating = false;

    // A dispatched callback may have called stop, and then nothing is rescheduled.
    if (running)
        scheduleNext (timeoutMs);
}

void GlibPump::watch (const std::vector<GPollFD>& wanted)
{
    // Merges the masks of a descriptor that GLib lists more than once, so fd 7 with POLLIN and fd
    // 7 with POLLOUT become one entry.
    std::map<int, short> events;

    for (const auto& pollFd : wanted)
        events[pollFd.fd] = (short) (events[pollFd.fd] | pollFd.events);

    for (auto it = watchedEvents.begin(); it != watchedEvents.end();)
    {
        const auto stillWanted = events.find (it->first);

        // An unchanged watch is kept; one whose mask changed is unregistered here and registered
        // again below with its new mask.
        if (stillWanted != events.end() && stillWanted->second == it->second)
        {
            ++it;
            continue;
        }

        juce::LinuxEventLoop::unregisterFdCallback (it->first);
        it = watchedEvents.erase (it);
    }

    for (const auto& [fd, mask] : events)
    {
        if (watchedEvents.count (fd) != 0)
            continue;

        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { iterate(); }, mask);
        watchedEvents.emplace (fd, mask);
    }
}

void GlibPump::unwatchAll()
{
    for (const auto& watched : watchedEvents)
        juce::LinuxEventLoop::unregisterFdCallback (watched.first);

    watchedEvents.clear();
}

void GlibPump::scheduleNext (int timeoutMs)
{
    // GLib's -1 means no timeout, so neither is set and only a descriptor callback wakes the pump.
    if (timeoutMs == 0)
        triggerAsyncUpdate();
    else if (timeoutMs > 0)
        startTimer (timeoutMs);
}
} // namespace kestrune::web
