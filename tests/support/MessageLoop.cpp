/*
 * Drives the JUCE message loop from a test. runUntil checks its condition and then dispatches in 2
 * ms slices until the condition holds or the timeout passes.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace kestrune::testing_support
{
bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        runFor (2);
    }

    return true;
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace kestrune::testing_support
