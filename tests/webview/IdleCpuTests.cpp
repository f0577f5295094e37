#include "WindowTestSupport.h"
#include "support/ChildProcesses.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace juce
{
// JUCE's blocking step of its Linux message loop, as the standalone program runs it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

constexpr int measureMs = 10000;

// User plus system CPU time of a process, in seconds.
double cpuSeconds (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string content ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = content.rfind (')');

    if (afterName == std::string::npos)
        return 0.0;

    std::istringstream fields (content.substr (afterName + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;

    for (int index = 3; fields >> field; ++index)
    {
        if (index == 14) utime = std::stoull (field);
        if (index == 15) { stime = std::stoull (field); break; }
    }

    return (double) (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

struct CpuShare
{
    double ownPercent = 0;
    double helpersPercent = 0;
};

// Runs the blocking message loop for the time and reports the CPU share of this process and
// of its child processes (the web view program and WebKit's web and network processes).
CpuShare measureIdle()
{
    const auto helpers = testing_support::descendantsOf (getpid());
    auto helperSeconds = [&] { double sum = 0; for (auto pid : helpers) sum += cpuSeconds (pid); return sum; };

    const auto ownBefore = cpuSeconds (getpid());
    const auto helpersBefore = helperSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    bool done = false;
    juce::Timer::callAfterDelay (measureMs, [&done] { done = true; });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return { 100.0 * (cpuSeconds (getpid()) - ownBefore) / elapsed, 100.0 * (helperSeconds() - helpersBefore) / elapsed };
}

TEST (WebViewIdleCpu, WindowWithViewStaysNearlyIdle)
{
    Site site;
    site.pages["/index.html"] = "<html style='background:#12ab34'><body><h1>Idle</h1></body></html>";

    EditorWindow editor;
    runFor (500);
    const auto withoutView = measureIdle();

    auto view = makeReadyView (site);
    editor.attach (*view);
    waitForValue (*view, "document.readyState === 'complete' ? 1 : undefined");
    runFor (1000);
    const auto withView = measureIdle();

    std::cout << "Idle CPU over " << measureMs / 1000 << " s: window without view " << withoutView.ownPercent
              << " %; window with view " << withView.ownPercent << " % (this process) + "
              << withView.helpersPercent << " % (web view program and WebKit's processes)" << std::endl;

    // JUCE's window alone wakes at the display rate; the view adds little to that (a few
    // percent at most on a loaded machine). A pump or page that spins takes a whole core.
    EXPECT_LT (withView.ownPercent - withoutView.ownPercent, 25.0);
    EXPECT_LT (withView.helpersPercent, 25.0);
}

TEST (WebViewAnimation, RunsAtDisplayRate)
{
    Site site;
    site.pages["/index.html"] = R"(<html><body><script>
        let count = 0, start = 0;
        function tick (t) { if (! start) start = t; if (t - start < 2000) { ++count; requestAnimationFrame (tick); }
                            else window.fps = count * 1000 / (t - start); }
        requestAnimationFrame (tick);
        </script></body></html>)";

    auto view = makeReadyView (site);
    EditorWindow editor;
    editor.attach (*view);

    const auto fps = (double) waitForValue (*view, "window.fps", 15000);
    std::cout << "Animation frames per second: " << fps << std::endl;
    // About 60 on an idle machine; a pump driven by a 30 Hz timer would cap it at 30.
    EXPECT_GT (fps, 40.0);
}
} // namespace
