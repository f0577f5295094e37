// The web view program's life: started only for a placed view, holding every view, gone with
// its last view or with the processes of its views, and a killed program or web process seen
// through.
#include "WebViewTestSupport.h"
#include "webview/EmbeddedViewArea.h"
#include "webview/HelperProcess.h"
#include "support/ProcessInfo.h"
#include "support/PluginLogCapture.h"
#include "webview/channel/Frames.h"
#include "webview/channel/SocketChannel.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::webview_test;
using kestrune::testing_support::commandOf;
using kestrune::testing_support::isAlive;
using kestrune::testing_support::webViewProgramCommand;
using kestrune::testing_support::webViewPrograms;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

bool containsLine (const std::vector<std::string>& lines, const std::string& start, const std::string& part = {})
{
    for (const auto& line : lines)
        if (line.rfind (start, 0) == 0 && line.find (part, start.size()) != std::string::npos)
            return true;

    return false;
}

// The view's program, asked of the view: the program of views closed just before may still
// be ending.
int programOf (const WebView& view)
{
    const auto program = view.programProcessId();
    EXPECT_GT (program, 0);
    EXPECT_EQ (commandOf (program), webViewProgramCommand);
    return program;
}

// A page that says when its document was born, and counts the runs of the init script.
struct BirthPage
{
    BirthPage()
    {
        site.pages["/index.html"] = "<html><body><script>window.bornAt = performance.timeOrigin;</script></body></html>";
        view = makeReadyView (site, { "window.initRuns = (window.initRuns || 0) + 1;" }, [this] { ++replacements; });
    }

    // A document born after the one given (or any, for void), that ran the init script once.
    juce::var waitForDocumentAfter (const juce::var& earlier, int timeoutMs)
    {
        juce::var birth;
        runUntil ([&]
        {
            if (view->getViewHandle() == nullptr)
                return false;
            birth = evaluate (*view, "window.initRuns === 1 ? window.bornAt : undefined").result;
            return ! birth.isVoid() && birth != earlier;
        }, timeoutMs);
        return birth;
    }

    Site site;
    int replacements = 0;
    std::unique_ptr<WebView> view;
};

TEST (WebViewProgram, StartsOnlyOncePlacedAndEndsWithItsView)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";

    {
        // Made and dropped without a window, as a host that only asks whether an editor exists.
        WebView unplaced ({});
        runFor (300);
        EXPECT_EQ (unplaced.programProcessId(), -1);
    }

    auto view = makeReadyView (site);
    const auto program = programOf (*view);
    ASSERT_TRUE (isAlive (program));

    view.reset();
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (program); }, 60000)) << "the program must end and be collected";
}

// One program holds the views of one process (and of every other process of the user on
// this display): killed, it takes all of them, each saying so in its window, and a view
// opened afterwards starts a new one.
TEST (WebViewProgram, KilledProgramEndsEveryViewItHeldAndAFreshViewWorks)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";
    auto other = makeReadyView (site);
    auto view = makeReadyView (site);
    ASSERT_EQ ((int) evaluate (*view, "1 + 2").result, 3);
    ASSERT_EQ ((int) evaluate (*other, "3 + 4").result, 7);

    const auto program = programOf (*view);
    ASSERT_EQ (program, programOf (*other));

    PluginLogCapture::takeNewLines();
    kill (program, SIGKILL);

    // Both views end: no handle (their areas show a message instead), scripts are refused.
    ASSERT_TRUE (runUntil ([&] { return view->getViewHandle() == nullptr && other->getViewHandle() == nullptr; }, 60000));
    EXPECT_FALSE (view->evaluateJavascript ("1"));
    EXPECT_FALSE (other->evaluateJavascript ("1"));
    int closedLines = 0;
    for (const auto& line : PluginLogCapture::takeNewLines())
        closedLines += line.rfind ("Web view channel closed: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ (closedLines, 2);
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (program); }, 60000)) << "the killed program is collected";

    view.reset();
    other.reset();
    auto fresh = makeReadyView (site);
    EXPECT_EQ ((int) evaluate (*fresh, "6 * 7").result, 42);
    EXPECT_NE (programOf (*fresh), program);
}

// The program goes on for other views: a closed view's page, and its web process, go at once.
TEST (WebViewProgram, AClosedViewsWebProcessEndsWhileTheProgramGoesOn)
{
    Site site;
    site.pages["/index.html"] = "<html><body><script>window.pageLoaded = 1;</script></body></html>";
    auto staying = makeReadyView (site);
    auto closing = makeReadyView (site);
    ASSERT_EQ ((int) waitForValue (*staying, "window.pageLoaded"), 1);
    ASSERT_EQ ((int) waitForValue (*closing, "window.pageLoaded"), 1);
    const auto program = programOf (*staying);
    ASSERT_EQ (program, programOf (*closing));
    const auto before = testing_support::webProcessesBelow (program);
    ASSERT_EQ (before.size(), 2u);

    closing.reset();
    EXPECT_TRUE (runUntil ([&] { return testing_support::webProcessesBelow (program).size() == 1; }, 60000));
    EXPECT_TRUE (isAlive (program));
    EXPECT_EQ ((int) evaluate (*staying, "6 * 7").result, 42);
}

TEST (WebViewProgram, PageIsLoadedAgainWhenItsWebProcessDies)
{
    BirthPage page;
    auto& view = page.view;

    auto firstBirth = page.waitForDocumentAfter ({}, 10000);
    ASSERT_FALSE (firstBirth.isVoid());

    // A reload that the page asks for itself is no replacement.
    evaluate (*view, "setTimeout(function () { location.reload(); }, 0); 0");
    firstBirth = page.waitForDocumentAfter (firstBirth, 10000);
    ASSERT_FALSE (firstBirth.isVoid());
    EXPECT_EQ (page.replacements, 0);

    ASSERT_TRUE (WebProcessKiller (*view, page.site).killNext());

    // A fresh document with the init script run again in it, announced once and before the
    // new document answers.
    EXPECT_FALSE (page.waitForDocumentAfter (firstBirth, 15000).isVoid());
    EXPECT_EQ (page.replacements, 1);
    runFor (300);
    EXPECT_EQ (page.replacements, 1);
}

// A page whose process dies again within seconds of being loaded again waits out the rest of
// the 5 s between two reloads, and is then loaded again.
TEST (WebViewProgram, PageDyingAgainWithinSecondsIsLoadedAgainOnceTheWaitIsOver)
{
    BirthPage page;
    auto& view = page.view;
    const auto firstBirth = page.waitForDocumentAfter ({}, 10000);
    ASSERT_FALSE (firstBirth.isVoid());

    // The second death comes as soon as the reloaded page has a process of its own.
    WebProcessKiller killer (*view, page.site);
    PluginLogCapture::takeNewLines();
    ASSERT_TRUE (killer.killNext());
    ASSERT_TRUE (killer.killNext());

    EXPECT_FALSE (page.waitForDocumentAfter (firstBirth, 30000).isVoid()) << "the page never answered again";
    EXPECT_EQ (page.replacements, 2);
    EXPECT_NE (view->getViewHandle(), nullptr);

    // On a busy machine the reloaded page may take over 5 s to ask for its process; then the
    // second death is not within seconds, the page is loaded again at once and there was no
    // wait to test.
    const auto lines = PluginLogCapture::takeNewLines();
    if (! containsLine (lines, "Web view program: Web process ", " again within seconds: loading the page again in "))
        GTEST_SKIP() << "the second death came more than 5 s after the reload";
}

// A page whose process keeps dying is given up after the fifth death within a minute: the
// window says so in one line and the program ends. A new view (the window reopened) starts
// afresh.
TEST (WebViewProgram, PageThatKeepsDyingIsGivenUpWithALineInTheWindow)
{
    BirthPage page;
    auto& view = page.view;
    ASSERT_FALSE (page.waitForDocumentAfter ({}, 10000).isVoid());
    const auto* area = web::EmbeddedViewArea::find ((unsigned long) reinterpret_cast<std::uintptr_t> (view->getViewHandle()));
    ASSERT_NE (area, nullptr);
    const auto program = programOf (*view);

    WebProcessKiller killer (*view, page.site);
    PluginLogCapture::takeNewLines();

    for (int death = 1; death <= 5; ++death)
        ASSERT_TRUE (killer.killNext()) << "no web process to kill for death " << death;

    ASSERT_TRUE (runUntil ([&] { return view->getViewHandle() == nullptr; }, 60000));
    EXPECT_FALSE (view->evaluateJavascript ("1"));
    EXPECT_TRUE (area->shownMessage().containsIgnoreCase ("keeps crashing")) << area->shownMessage();
    EXPECT_FALSE (area->shownMessage().containsAnyOf ("\r\n"));
    EXPECT_EQ (page.replacements, 4);
    EXPECT_TRUE (containsLine (PluginLogCapture::takeNewLines(), "Web view program stopped loading the page: ", " 5 times within a minute"));
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (program); }, 60000)) << "the program ends";

    auto fresh = makeReadyView (page.site);
    EXPECT_EQ ((int) evaluate (*fresh, "6 * 7").result, 42);
}

TEST (WebViewProgram, OtherOriginsOnTheLocalSchemeAreNotServed)
{
    Site site;
    site.pages["/index.html"] = R"(<html><body><script>
        window.result = null;
        fetch('kestrune://app-secrets/x').then(r => r.status, e => 'refused').then(s => window.result = String(s));
        </script></body></html>)";
    site.pages["-secrets/x"] = "secret";
    site.pages["/-secrets/x"] = "secret";

    auto view = makeReadyView (site);
    const auto result = waitForValue (*view, "window.result");
    EXPECT_NE (result.toString(), "200");

    for (const auto& request : site.requests)
        EXPECT_EQ (request.find ("secrets"), std::string::npos) << request;
}

// A host may run with its standard streams closed; the program's listening socket then
// gets the lowest descriptors, and the program must still find it as descriptor 3, with
// /dev/null below it.
TEST (WebViewProgram, GetsItsSocketWhenTheHostHasNoStandardStreams)
{
    ASSERT_TRUE (runUntil ([] { return webViewPrograms().empty(); }, 60000)) << "the programs of earlier views must end first";

    const int savedInput = dup (0), savedOutput = dup (1);
    close (0);
    close (1);
    std::string problem;
    const auto connection = web::connectToHelperProgram (web::helperProgramPath(), problem);
    const auto channelSocket = connection.socket < 0 ? -1 : fcntl (connection.socket, F_DUPFD_CLOEXEC, 3);
    if (connection.socket >= 0)
        close (connection.socket); // descriptor 1, given back below
    dup2 (savedOutput, 1);
    close (savedOutput);
    dup2 (savedInput, 0);
    close (savedInput);

    ASSERT_GE (channelSocket, 0) << problem;
    std::vector<int> programs;
    ASSERT_TRUE (runUntil ([&] { programs = webViewPrograms(); return programs.size() == 1; }, 60000)) << programs.size() << " programs";
    const auto target = [&] (int descriptor)
    {
        return juce::File ("/proc/" + juce::String (programs[0]) + "/fd/" + juce::String (descriptor)).getLinkedTarget().getFullPathName();
    };
    EXPECT_TRUE (target (3).contains ("socket:")) << target (3);
    EXPECT_EQ (target (0), "/dev/null");

    // The program takes the connection: it answers a start frame that names no window.
    web::channel::SocketChannel channel (channelSocket);
    channel.send (web::channel::FrameWriter (web::channel::FrameType::start).u8 (0).text ({}).u8 (0).u64 (0).text ({}).finish());
    std::string reason;
    bool ended = false;
    std::vector<web::channel::FrameType> arrived;
    EXPECT_TRUE (runUntil ([&]
    {
        channel.flush();
        ended = ! channel.receive (1 << 20, reason, [&] (web::channel::Frame&& frame) { arrived.push_back (frame.type); });
        return ended;
    }, 60000)) << "the program ends a channel that starts with a malformed frame";
    ASSERT_FALSE (arrived.empty());
    EXPECT_EQ (arrived.front(), web::channel::FrameType::log);
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (programs[0]); }, 60000)) << "the program ends with its last channel";
}

// Run by the next test in a process of its own: shows a view, says its program's id, waits.
TEST (WebViewProgram, DISABLED_HoldAViewForever)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";
    auto view = makeReadyView (site);
    juce::File (std::getenv ("KESTRUNE_TEST_PROGRAM_FILE")).replaceWithText (juce::String (programOf (*view)));
    runFor (60000);
}

TEST (WebViewProgram, EndsWhenThePluginProcessIsKilled)
{
    const juce::TemporaryFile idFile;
    ::setenv ("KESTRUNE_TEST_PROGRAM_FILE", idFile.getFile().getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                   "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=WebViewProgram.DISABLED_HoldAViewForever" },
                               0));
    int program = 0;
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (program == 0 && juce::Time::getMillisecondCounter() < end)
    {
        juce::Thread::sleep (50);
        program = idFile.getFile().loadFileAsString().getIntValue();
    }

    ASSERT_GT (program, 0);
    ASSERT_TRUE (isAlive (program));

    holder.kill(); // SIGKILL: no chance to close anything
    const auto deadline = juce::Time::getMillisecondCounter() + 30000; // ends within moments, unless it outlives us
    while (isAlive (program) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    EXPECT_FALSE (isAlive (program)) << "the program outlived the plug-in's process";
}
} // namespace
