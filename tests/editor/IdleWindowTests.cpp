// JUCE's Linux window (built from a patched copy, cmake/patches/) paints from a timer at the
// display rate, 100 Hz on Xvfb. With nothing to paint it must let the process sleep, and a
// repaint after that must still be painted within a frame or so.
#include "support/GuiEnvironment.h"
#include "support/IdleCpu.h"
#include "support/MessageLoop.h"
#include "support/ProcessInfo.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

using namespace kestrune;

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new testing_support::GuiEnvironment());

class CountingContent : public juce::Component
{
public:
    CountingContent() { setSize (320, 200); setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); ++paints; }

    int paints = 0;
};

// At 100 Hz the process wakes about 1000 times in two seconds (its timer thread and
// message thread at every tick); idle about 35 times, mostly JUCE's timer thread, which
// never sleeps longer than 100 ms.
constexpr int windowMs = 2000;
constexpr long long quietWakeUps = 150;

// Waits (the loop running as a program's does) until a whole window of time passes with
// fewer wake-ups of the process than the bound; false when none did before the deadline.
bool becomesQuiet (long long& wakeUps)
{
    const int self = (int) getpid();
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto before = testing_support::wakeUpsOf (self);
        testing_support::runIdleFor (windowMs);
        wakeUps = testing_support::wakeUpsOf (self) - before;
        if (wakeUps < quietWakeUps)
            return true;
    }
    return false;
}
} // namespace

TEST (IdleWindow, SleepsWhileNothingIsPaintedAndPaintsARepaintAtOnce)
{
    CountingContent content;
    content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    content.setVisible (true);
    ASSERT_TRUE (testing_support::runUntil ([&] { return content.paints > 0; }, 20000));

    long long wakeUps = 0;
    ASSERT_TRUE (becomesQuiet (wakeUps)) << "last " << windowMs << " ms: " << wakeUps << " wake-ups";
    std::cout << "[ measure ] idle window: " << wakeUps << " wake-ups of the process in " << windowMs << " ms"
              << std::endl;

    // Each repaint after idling: how long until it is painted. At the slow rate a lost wake-up
    // would take half a second on average; a frame is 10 ms. The median is immune to the odd
    // stall of a busy machine.
    std::vector<double> delaysMs;
    for (int round = 0; round < 5; ++round)
    {
        if (round > 0)
            ASSERT_TRUE (becomesQuiet (wakeUps)) << "round " << round << ": " << wakeUps << " wake-ups";
        const int paintsBefore = content.paints;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        content.repaint();
        ASSERT_TRUE (testing_support::runUntil ([&] { return content.paints > paintsBefore; }, 20000))
            << "round " << round << ": the repaint was never painted";
        delaysMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::sort (delaysMs.begin(), delaysMs.end());
    std::cout << "[ measure ] repaint after idling painted within " << delaysMs.front() << " to " << delaysMs.back()
              << " ms (median " << delaysMs[2] << ")" << std::endl;
    EXPECT_LT (delaysMs[2], 100.0);
}
