#include "platform/Environment.h"
#include "shared/DiagLog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

// Each test runs in its own process (ctest), so the log opens afresh in a fresh folder.

TEST (DiagLog, WritesTimedLinesWithTextUnchanged)
{
    testing_support::processScratchFolder();
    diagLog ("first");
    diagLog (juce::String ("two\nparts"));

    // Lines end the system's way (CR LF on Windows); the text's own line break stays.
    const juce::String end = kestrune::platform::lineEnd();
    const auto content = testing_support::processScratchFolder().getChildFile ("Desktop/kestrune-diag.log").loadFileAsString();
    EXPECT_TRUE (content.startsWith ("T=0ms  first" + end)) << content;
    EXPECT_TRUE (content.matchesWildcard ("T=0ms  first" + end + "T=*ms  two\nparts" + end, false)) << content;
}

TEST (DiagLog, LinesFromTwoThreadsStayWhole)
{
    testing_support::processScratchFolder();
    const juce::String a = juce::String::repeatedString ("a", 3000);
    const juce::String b = juce::String::repeatedString ("b", 100);

    std::thread writer ([&] { for (int i = 0; i < 300; ++i) diagLog (a); });
    for (int i = 0; i < 300; ++i)
        diagLog (b);
    writer.join();

    const auto texts = testing_support::readDiagLogTexts();
    ASSERT_EQ (texts.size(), 600);
    for (auto& text : texts)
        EXPECT_TRUE (text == a || text == b);
}

TEST (DiagLog, StaysSilentWithoutProfileFolder)
{
    const auto folder = testing_support::processScratchFolder();
    testing_support::unsetVariable ("USERPROFILE");
    testing_support::unsetVariable ("HOME");
    diagLog ("nowhere");

    // A value set later is never looked at.
    testing_support::setVariable ("USERPROFILE", folder.getFullPathName().toRawUTF8());
    diagLog ("still nowhere");
    EXPECT_FALSE (folder.getChildFile ("Desktop/kestrune-diag.log").exists());
    EXPECT_EQ (diagLogPath(), folder.getFullPathName() + "/Desktop/kestrune-diag.log");
}
