// A web view program or WebKit web process that stops (SIGSTOP) piles nothing up without
// bound on either side, costs nothing while stopped, and the view works again once it goes
// on; closing a view whose program is stopped does not wait for it.
#include "WebViewTestSupport.h"
#include "support/PluginLogCapture.h"
#include "support/ProcessInfo.h"

#include <csignal>

using namespace kestrune;
using namespace kestrune::webview_test;
using kestrune::testing_support::continueProcess;
using kestrune::testing_support::isAlive;
using kestrune::testing_support::isStopped;
using kestrune::testing_support::stopProcess;
using kestrune::testing_support::webProcesses;
using kestrune::testing_support::webViewPrograms;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

int linesContaining (const std::vector<std::string>& lines, const std::string& part)
{
    int count = 0;

    for (const auto& line : lines)
        if (line.find (part) != std::string::npos)
            ++count;

    return count;
}

// A view whose page has loaded: evaluated before, a script could run in the document that
// the page replaces.
std::unique_ptr<WebView> makeLoadedView (Site& site)
{
    site.pages["/index.html"] = "<html><body><script>window.pageLoaded = 1;</script></body></html>";
    auto view = makeReadyView (site);
    EXPECT_EQ ((int) waitForValue (*view, "window.pageLoaded"), 1);
    return view;
}

struct Answers
{
    int count = 0;
    std::vector<std::string> errors;

    WebView::CompletionHandler handler()
    {
        return [this] (const std::string& error, const juce::var&)
        {
            ++count;
            if (! error.empty())
                errors.push_back (error);
        };
    }
};

TEST (StoppedWebViewProgram, WaitingWorkIsBoundedAndGoesOnAfterContinue)
{
    Site site;
    auto view = makeLoadedView (site);
    const auto programs = webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);
    PluginLogCapture::takeNewLines();

    ASSERT_TRUE (stopProcess (programs[0]));

    // Evaluations waiting for an answer: a bounded number, then refused.
    Answers answers;
    int accepted = 0;
    while (accepted < 1000 && view->evaluateJavascript ("window.answered = (window.answered || 0) + 1", answers.handler()))
        ++accepted;
    EXPECT_EQ (accepted, 64);

    // Scripts without an answer: bounded by the bytes that wait for the program.
    const std::string largeScript = "window.large = (window.large || 0) + ('" + std::string (256 * 1024, 'k') + "'.length >> 18)";
    int largeAccepted = 0;
    while (largeAccepted < 1000 && view->evaluateJavascript (largeScript))
        ++largeAccepted;
    EXPECT_LE (largeAccepted, 72) << "16 MiB wait at most, besides what the socket holds (about 2 MiB)";

    runFor (200);
    const auto whileStopped = PluginLogCapture::takeNewLines();
    EXPECT_EQ (linesContaining (whileStopped, "evaluations wait for an answer"), 1);
    EXPECT_EQ (linesContaining (whileStopped, "the program is not reading"), 1);
    EXPECT_EQ (linesContaining (whileStopped, "Web view channel closed"), 0);
    EXPECT_EQ (answers.count, 0);

    ASSERT_TRUE (continueProcess (programs[0]));

    // Everything accepted is carried out and answered, and the view takes work again.
    EXPECT_TRUE (runUntil ([&] { return answers.count == accepted; }, 30000));
    EXPECT_TRUE (answers.errors.empty()) << answers.errors.front();
    EXPECT_EQ ((int) evaluate (*view, "window.answered").result, accepted);
    EXPECT_EQ ((int) evaluate (*view, "window.large").result, largeAccepted);
    EXPECT_TRUE (view->evaluateJavascript (largeScript));
}

TEST (StoppedWebViewProgram, ClosingTheViewDoesNotWaitForIt)
{
    Site site;
    auto view = makeLoadedView (site);
    const auto programs = webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);

    ASSERT_TRUE (stopProcess (programs[0]));
    const std::string largeScript = "'" + std::string (1 << 20, 'k') + "'";
    for (int i = 0; i < 8; ++i)
        view->evaluateJavascript (largeScript, [] (const std::string&, const juce::var&) {});

    // A hang here would be a frozen host. The program may hold views of other processes, so
    // it is not ended from here: going on, it finds its last view gone and ends.
    view.reset();
    EXPECT_TRUE (isAlive (programs[0]));
    ASSERT_TRUE (continueProcess (programs[0]));
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (programs[0]); }, 60000)) << "the program must end with its last view";
}

TEST (StoppedWebProcess, TheProgramAnswersAtOnceBeyondItsBound)
{
    Site site;
    auto view = makeLoadedView (site);
    const auto web = webProcesses();
    ASSERT_EQ (web.size(), 1u);
    PluginLogCapture::takeNewLines();

    ASSERT_TRUE (stopProcess (web[0]));

    // 256 scripts wait inside WebKit for the stopped page; the next one is refused by the
    // program at once, while the page is still stopped.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (view->evaluateJavascript ("window.waited = (window.waited || 0) + 1"));

    const auto refused = evaluate (*view, "1");
    EXPECT_EQ (refused.error, "the page is not answering");
    EXPECT_TRUE (isStopped (web[0]));
    EXPECT_EQ (linesContaining (PluginLogCapture::takeNewLines(), "evaluations wait for the page"), 1);

    ASSERT_TRUE (continueProcess (web[0]));
    EXPECT_EQ ((int) waitForValue (*view, "window.waited === 256 ? 256 : undefined", 30000), 256);
    EXPECT_EQ ((int) evaluate (*view, "6 * 7").result, 42);
}
} // namespace
