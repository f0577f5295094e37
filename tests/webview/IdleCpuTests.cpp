#include "WindowTestSupport.h"
#include "support/IdleCpu.h"

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

constexpr int measureMs = 10000;

TEST (WebViewIdleCpu, WindowWithViewStaysNearlyIdle)
{
    Site site;
    site.pages["/index.html"] = "<html style='background:#12ab34'><body><h1>Idle</h1></body></html>";

    EditorWindow editor;
    runFor (500);
    const auto withoutView = testing_support::measureIdleCpu (measureMs);

    auto view = makeReadyView (site);
    editor.attach (*view);
    waitForValue (*view, "document.readyState === 'complete' ? 1 : undefined");
    runFor (1000);
    const auto withView = testing_support::measureIdleCpu (measureMs);

    std::cout << "Idle CPU over " << measureMs / 1000 << " s: window without view " << withoutView.ownPercent
              << " %; window with view " << withView.ownPercent << " % (this process) + "
              << withView.childrenPercent << " % (web view program and WebKit's processes)" << std::endl;

    // JUCE's window alone wakes at the display rate; the view adds little to that (a few
    // percent at most on a loaded machine). A pump or page that spins takes a whole core.
    EXPECT_LT (withView.ownPercent - withoutView.ownPercent, 25.0);
    EXPECT_LT (withView.childrenPercent, 25.0);
}

TEST (WebViewAnimation, RunsAtDisplayRate)
{
    Site site;
    // The best of five one-second windows: a busy machine drops frames now and then, but a
    // pump capped at 30 Hz never gets past 30 in any window.
    site.pages["/index.html"] = R"(<html><body><script>
        let count = 0, start = 0, windows = 0, best = 0;
        function tick (t) {
            if (! start) start = t;
            if (t - start < 1000) { ++count; requestAnimationFrame (tick); return; }
            best = Math.max (best, count * 1000 / (t - start));
            if (++windows == 5) { window.fps = best; return; }
            count = 0; start = t; requestAnimationFrame (tick);
        }
        requestAnimationFrame (tick);
        </script></body></html>)";

    auto view = makeReadyView (site);
    EditorWindow editor;
    editor.attach (*view);

    const auto fps = (double) waitForValue (*view, "window.fps", 60000);
    std::cout << "Animation frames per second: " << fps << std::endl;
    // About 60 on an idle machine; a pump driven by a 30 Hz timer would cap it at 30.
    EXPECT_GT (fps, 40.0);
}
} // namespace
