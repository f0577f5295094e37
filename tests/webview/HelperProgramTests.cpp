// The web view program's life: started only for a placed view, gone with its view or with
// the process that started it, and a killed program or web process seen through.
#include "WebViewTestSupport.h"
#include "webview/HelperProcess.h"
#include "support/ProcessInfo.h"
#include "support/PluginLogCapture.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::webview_test;
using kestrune::testing_support::isAlive;
using kestrune::testing_support::killWebProcesses;
using kestrune::testing_support::webViewPrograms;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

bool containsLine (const std::vector<std::string>& lines, const std::string& start)
{
    for (const auto& line : lines)
        if (line.rfind (start, 0) == 0)
            return true;

    return false;
}

TEST (WebViewProgram, StartsOnlyOncePlacedAndEndsWithItsView)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";

    {
        // Made and dropped without a window, as a host that only asks whether an editor exists.
        WebView unplaced ({});
        runFor (300);
        EXPECT_TRUE (webViewPrograms().empty());
    }

    auto view = makeReadyView (site);
    const auto programs = webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);

    view.reset();
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (programs[0]); }, 5000)) << "the program must end and be collected";
}

TEST (WebViewProgram, KilledProgramEndsOnlyItsViewAndAFreshViewWorks)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";
    auto other = makeReadyView (site);
    auto view = makeReadyView (site);
    ASSERT_EQ ((int) evaluate (*view, "1 + 2").result, 3);

    const auto before = webViewPrograms();
    ASSERT_EQ (before.size(), 2u);
    const auto newest = std::max (before[0], before[1]);

    PluginLogCapture::takeNewLines();
    kill (newest, SIGKILL);

    // The view ends: no handle (its area shows a message instead), scripts are refused.
    ASSERT_TRUE (runUntil ([&] { return view->getViewHandle() == nullptr; }, 5000));
    EXPECT_FALSE (view->evaluateJavascript ("1"));
    EXPECT_TRUE (containsLine (PluginLogCapture::takeNewLines(), "Web view channel closed: "));
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (newest); }, 3000)) << "the killed program is collected";

    // The other view goes on, and a new one starts a new program.
    EXPECT_EQ ((int) evaluate (*other, "4 + 5").result, 9);
    view.reset();
    auto fresh = makeReadyView (site);
    EXPECT_EQ ((int) evaluate (*fresh, "6 * 7").result, 42);
}

TEST (WebViewProgram, PageIsLoadedAgainWhenItsWebProcessDies)
{
    Site site;
    site.pages["/index.html"] = "<html><body><script>window.bornAt = performance.timeOrigin;</script></body></html>";
    int replacements = 0;
    auto view = makeReadyView (site, { "window.initRuns = (window.initRuns || 0) + 1;" }, [&] { ++replacements; });

    auto firstBirth = waitForValue (*view, "window.bornAt");
    ASSERT_FALSE (firstBirth.isVoid());

    // A reload that the page asks for itself is no replacement.
    evaluate (*view, "setTimeout(function () { location.reload(); }, 0); 0");
    ASSERT_TRUE (runUntil ([&]
    {
        const auto birth = evaluate (*view, "window.bornAt").result;
        return ! birth.isVoid() && birth != firstBirth;
    }, 5000));
    firstBirth = evaluate (*view, "window.bornAt").result;
    EXPECT_EQ (replacements, 0);

    ASSERT_FALSE (killWebProcesses().empty());

    // A fresh document with the init script run again in it, announced once and before the
    // new document answers.
    juce::var secondBirth;
    int replacementsWhenAnswered = -1;
    EXPECT_TRUE (runUntil ([&]
    {
        secondBirth = evaluate (*view, "window.initRuns === 1 ? window.bornAt : undefined").result;
        replacementsWhenAnswered = replacements;
        return ! secondBirth.isVoid() && secondBirth != firstBirth;
    }, 15000));
    EXPECT_EQ (replacementsWhenAnswered, 1);
    runFor (300);
    EXPECT_EQ (replacements, 1);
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

// Run by the next test in a process of its own: shows a view, says its program's id, waits.
// A host may run with its standard streams closed; the channel's socket then gets the lowest
// descriptors, and the program must still find it as descriptor 3, with /dev/null below it.
TEST (WebViewProgram, GetsItsChannelWhenTheHostHasNoStandardStreams)
{
    const int savedInput = dup (0), savedOutput = dup (1);
    close (0);
    close (1);
    std::string problem;
    const auto process = web::startHelperProcess (web::helperProgramPath(), problem);
    dup2 (savedOutput, 1); // the child's end was descriptor 1; it is closed here again by now
    close (savedOutput);

    ASSERT_GE (process.pid, 0) << problem;
    EXPECT_EQ (process.socket, 0);
    const auto target = [&] (int descriptor)
    {
        return juce::File ("/proc/" + juce::String (process.pid) + "/fd/" + juce::String (descriptor)).getLinkedTarget().getFullPathName();
    };
    EXPECT_TRUE (target (3).contains ("socket:")) << target (3);
    EXPECT_EQ (target (0), "/dev/null");

    close (process.socket);
    web::collectHelperProcess (process.pid);
    dup2 (savedInput, 0);
    close (savedInput);
    EXPECT_TRUE (runUntil ([&] { return ! isAlive (process.pid); }, 5000)) << "the program ends with its channel";
}

TEST (WebViewProgram, DISABLED_HoldAViewForever)
{
    Site site;
    site.pages["/index.html"] = "<html></html>";
    auto view = makeReadyView (site);
    const auto programs = webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);
    juce::File (std::getenv ("KESTRUNE_TEST_PROGRAM_FILE")).replaceWithText (juce::String (programs[0]));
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
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (program == 0 && juce::Time::getMillisecondCounter() < end)
    {
        juce::Thread::sleep (50);
        program = idFile.getFile().loadFileAsString().getIntValue();
    }

    ASSERT_GT (program, 0);
    ASSERT_TRUE (isAlive (program));

    holder.kill(); // SIGKILL: no chance to close anything
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (juce::File ("/proc/" + juce::String (program)).exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    EXPECT_FALSE (juce::File ("/proc/" + juce::String (program)).exists()) << "the program outlived the plug-in's process";
}
} // namespace
