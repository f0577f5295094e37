/*
 * Tests diagLog, which writes timed lines to Desktop/kestrune-diag.log under the profile folder.
 * Each test calls processScratchFolder before its first line, since the log's location is settled
 * when it first opens. The tests cover the line format, whole lines from two threads, and a single
 * message on standard error when no profile variable is set or the path is unusable. They also
 * cover LogLine's cutting of long values, the order of lines queued from a ScopedAudioThread
 * through BackgroundWriter, rotation to a .old file, reports of dropped jobs and a FIFO at the
 * log's path.
 */
#include "platform/Environment.h"
#include "shared/BackgroundWriter.h"
#include "shared/DiagLog.h"
#include "shared/LogLine.h"
#include "support/DebugOutputCapture.h"
#include "support/DiagLogCapture.h"
#include "support/TestEnvironment.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
 #include "support/PipeAtPath.h"
#endif

using namespace kestrune;

// Each test runs in its own process (ctest), so the log opens afresh in a fresh folder.

TEST (DiagLog, WritesTimedLinesWithTextUnchanged)
{
    // Called before the first line so the log opens in the scratch folder.
    testing_support::processScratchFolder();
    diagLog ("first");
    diagLog (juce::String ("two\nparts"));

    // Lines end the system's way (CR LF on Windows); the text's own line break stays.
    const juce::String end = kestrune::platform::lineEnd();
    const auto content = testing_support::processScratchFolder().getChildFile ("Desktop/kestrune-diag.log").loadFileAsString();
    // The first line is stamped T=0ms and two spaces. The second line's time is matched by
    // wildcard, and its embedded line break is written raw.
    EXPECT_TRUE (content.startsWith ("T=0ms  first" + end)) << content;
    EXPECT_TRUE (content.matchesWildcard ("T=0ms  first" + end + "T=*ms  two\nparts" + end, false)) << content;
}

TEST (DiagLog, LinesFromTwoThreadsStayWhole)
{
    testing_support::processScratchFolder();
    // The lengths differ, so a torn or interleaved line matches neither text.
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

TEST (DiagLog, StaysSilentWithoutProfileFolderAndSaysSoOnce)
{
    const auto folder = testing_support::processScratchFolder();
    // Both variables are removed before the first line, so the open finds no profile folder.
    testing_support::unsetVariable ("USERPROFILE");
    testing_support::unsetVariable ("HOME");
    testing_support::DebugOutputCapture capture;
    diagLog ("nowhere");
    diagLog ("again");
    // Two lines produce one message: the failure is reported once.
    EXPECT_EQ (capture.take(),
               "[Kestrune] diagnostic log unavailable: neither USERPROFILE nor HOME is set\n");

    // A value set later is never looked at.
    testing_support::setVariable ("USERPROFILE", folder.getFullPathName().toRawUTF8());
    // Nothing is written after the variable is set, though diagLogPath now builds its path from
    // the new value.
    diagLog ("still nowhere");
    EXPECT_FALSE (folder.getChildFile ("Desktop/kestrune-diag.log").exists());
    EXPECT_EQ (diagLogPath(), folder.getFullPathName() + "/Desktop/kestrune-diag.log");
}

TEST (DiagLog, ReadOnlyProfileIsSaidOnceOnStandardError)
{
    const auto folder = testing_support::processScratchFolder();
    // A desktop that is a file cannot hold the log, even for root.
    folder.getChildFile ("Desktop").deleteRecursively();
    folder.getChildFile ("Desktop").replaceWithText ("not a folder");

    testing_support::DebugOutputCapture capture;
    diagLog ("lost");
    diagLog ("lost too");
    const auto output = capture.take();
    // The message starts with the path followed by " (" and the reason, and there is only one
    // newline for two lines.
    EXPECT_EQ (output.rfind ("[Kestrune] diagnostic log unavailable: cannot open " + diagLogPath().toStdString() + " (", 0), 0u)
        << output;
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;
}

TEST (DiagLog, LongValuesAreCutWithAMarkerAndLinesFromTheAudioThreadKeepTheirOrder)
{
    testing_support::processScratchFolder();
    // Both the 5000-byte name and the 2000-number list exceed maxLoggedValueBytes, so each is cut.
    const std::string name (5000, 'n');
    std::vector<int> notes (2000, 60);

    {
        // Lines logged inside this scope go through BackgroundWriter; line C, written after the
        // scope, must still land after them.
        const BackgroundWriter::ScopedAudioThread audioThread;
        for (int i = 0; i < 3; ++i)
        {
            LogLine line;
            line << "[A] line " << i << " name=";
            line.value (juce::String (name)) << " notes=[";
            line.numbers (notes) << "]";
            diagLog (line);
        }
        diagLog ("[B] after");
    }
    diagLog ("[C] from another thread, after the queued ones");

    const auto texts = testing_support::readDiagLogTexts();
    ASSERT_EQ (texts.size(), 5);
    const std::string kept (maxLoggedValueBytes, 'n');
    std::string list;
    // The kept list holds whole entries only: "60", then ",60" at 3 bytes each while it fits. The
    // full list is 2000 × 3 − 1 = 5999 bytes, and the rest is reported as cut.
    while (list.size() + 3 <= maxLoggedValueBytes)
        list += list.empty() ? "60" : ",60";
    const auto cutFromList = (notes.size() * 3 - 1) - list.size();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (texts[i].toStdString(), "[A] line " + std::to_string (i) + " name=" + kept + "[... "
                                               + std::to_string (name.size() - kept.size()) + " bytes cut] notes=["
                                               + list + "[... " + std::to_string (cutFromList) + " bytes cut]]");
    EXPECT_EQ (texts[3], "[B] after");
    EXPECT_EQ (texts[4], "[C] from another thread, after the queued ones");
}

TEST (DiagLog, AFullLogIsMovedAsideAndANewOneBegun)
{
    const auto folder = testing_support::processScratchFolder();
    const auto logFile = folder.getChildFile ("Desktop/kestrune-diag.log");
    const juce::String text = juce::String::repeatedString ("x", 4000);
    // Ten lines past what fits make sure the size limit is crossed.
    const auto lines = (int) (maxDiagLogBytes / 4000) + 10;
    for (int i = 0; i < lines; ++i)
        diagLog (text);
    diagLog ("last");

    // After rotation, both the new file and the .old file stay within the limit, and the new one
    // ends with the last line.
    EXPECT_LE ((std::uint64_t) logFile.getSize(), maxDiagLogBytes);
    EXPECT_TRUE (logFile.loadFileAsString().endsWith (juce::String ("ms  last") + kestrune::platform::lineEnd()));
    const auto old = folder.getChildFile ("Desktop/kestrune-diag.log.old");
    EXPECT_TRUE (old.existsAsFile());
    EXPECT_LE ((std::uint64_t) old.getSize(), maxDiagLogBytes);
}

TEST (DiagLog, AFullQueueDropsLinesAndSaysHowMany)
{
    testing_support::processScratchFolder();
    // A thousand 60000-byte lines from the audio thread overflow the queue. The drop count is read
    // while the scope is still open.
    const std::string text (60000, 'q');
    int refused = 0;
    {
        const BackgroundWriter::ScopedAudioThread audioThread;
        // More than the queue holds, and nothing drains it meanwhile on this thread.
        for (int i = 0; i < 1000; ++i)
            diagLog (text.c_str());
        refused = (int) BackgroundWriter::droppedJobCount();
    }
    EXPECT_GT (refused, 0);

    // A later line reports the dropped count at least once.
    const auto texts = testing_support::readDiagLogTexts();
    int reports = 0;
    for (const auto& t : texts)
        if (t.startsWith ("[Kestrune] audio-thread queue full: dropped "))
            ++reports;
    EXPECT_GE (reports, 1);
}

#ifndef _WIN32
// A pipe at the log's path (nobody reading it) does not hold up the first line, which is
// what making an instance writes: the log says once that it cannot open and stays silent.
TEST (DiagLog, APipeAtThePathNeitherHangsNorTakesLines)
{
    testing_support::processScratchFolder();
    // Opening a FIFO for writing ordinarily waits for a reader. The first diagLog must return
    // anyway, and then report the failure once as with an unusable path.
    const testing_support::PipeAtPath pipe (diagLogPath().toStdString());
    ASSERT_TRUE (pipe.isMade());

    testing_support::DebugOutputCapture capture;
    EXPECT_TRUE (pipe.opensWithoutWaiting ([] { diagLog ("PLUGIN INSTANCE CREATED"); })) << "the first line waited for a reader";
    diagLog ("second");
    const auto output = capture.take();
    EXPECT_EQ (output.rfind ("[Kestrune] diagnostic log unavailable: cannot open " + diagLogPath().toStdString() + " (", 0), 0u)
        << output;
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;
}
#endif
