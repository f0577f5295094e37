#include "support/IdleCpu.h"

#include "support/ProcessInfo.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace juce
{
// JUCE's blocking step of its Linux message loop, the one its real message loop runs.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kestrune::testing_support
{
void runIdleFor (int milliseconds)
{
    // The timer wakes the loop at the end even where nothing else would.
    bool done = false;
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

IdleCpuShare measureIdleCpu (int milliseconds)
{
    const int self = (int) getpid();
    const auto children = descendantsOf (self);
    const auto childrenSeconds = [&]
    {
        double sum = 0.0;
        for (const auto pid : children)
            sum += cpuSecondsOf (pid);
        return sum;
    };

    const auto ownBefore = cpuSecondsOf (self);
    const auto childrenBefore = childrenSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    runIdleFor (milliseconds);

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    IdleCpuShare share;
    share.ownPercent = 100.0 * (cpuSecondsOf (self) - ownBefore) / seconds;
    share.childrenPercent = 100.0 * (childrenSeconds() - childrenBefore) / seconds;
    share.wholeTreePercent = share.ownPercent + share.childrenPercent;
    return share;
}
} // namespace kestrune::testing_support
