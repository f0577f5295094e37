// Times how long a page takes to answer again after its web process died twice within
// seconds: from the second death to the first answer of the new document. Not a test: it
// prints figures. Each round has a view (and a web view program) of its own.
//   tests/support/run-with-xvfb.sh build/tests/webview_recovery_bench [--rounds=N]
#include "WebViewTestSupport.h"
#include "support/PluginLogCapture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

int rounds = 5;
constexpr int answerDeadlineMs = 30000;

// Milliseconds from the second death to the new document's answer; -1 when none came.
double recoveryAfterTwoQuickDeaths()
{
    Site site;
    site.pages["/index.html"] = "<html><body><script>window.bornAt = performance.timeOrigin;</script></body></html>";
    auto view = makeReadyView (site);
    const auto firstBirth = waitForValue (*view, "window.bornAt");
    WebProcessKiller killer (*view, site);

    // The first death is recovered from at once; the second comes as soon as the page has a
    // new web process, well within the 5 s between two reloads.
    if (firstBirth.isVoid() || ! killer.killNext() || ! killer.killNext())
        return -1;

    const auto secondDeath = juce::Time::getMillisecondCounterHiRes();
    juce::var birth;
    const bool answered = runUntil ([&]
    {
        if (view->getViewHandle() == nullptr)
            return false;
        birth = evaluate (*view, "window.bornAt").result;
        return ! birth.isVoid() && birth != firstBirth;
    }, answerDeadlineMs);

    return answered ? juce::Time::getMillisecondCounterHiRes() - secondDeath : -1.0;
}

TEST (WebProcessRecoveryBench, TwoQuickDeaths)
{
    std::vector<double> times;

    for (int round = 0; round < rounds; ++round)
    {
        kestrune::PluginLogCapture::takeNewLines();
        const auto ms = recoveryAfterTwoQuickDeaths();
        if (ms < 0)
        {
            std::printf ("round %d: no answer within %d s of the second death; the view's log:\n", round + 1, answerDeadlineMs / 1000);
            for (const auto& line : kestrune::PluginLogCapture::takeNewLines())
                std::printf ("  %s\n", line.c_str());
        }
        else
            std::printf ("round %d: answered %.0f ms after the second death\n", round + 1, ms);
        std::fflush (stdout);
        times.push_back (ms);
    }

    std::sort (times.begin(), times.end());
    const auto recovered = std::count_if (times.begin(), times.end(), [] (double t) { return t >= 0; });
    std::printf ("recovered in %d of %d rounds", (int) recovered, rounds);
    if (recovered == rounds)
        std::printf ("; min %.0f ms, median %.0f ms, max %.0f ms", times.front(), times[times.size() / 2], times.back());
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--rounds=", 9) == 0)
            rounds = std::max (1, std::atoi (argv[i] + 9));

    return RUN_ALL_TESTS();
}
