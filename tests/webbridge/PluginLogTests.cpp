/*
 * Tests the plug-in log writer by running each scenario in a forked child, because the log is
 * opened once per process. The parent then reads the file the child left, or the child's
 * redirected standard error. Each test gets a fresh folder under /tmp, which the child names
 * through TEMP or TMPDIR and which is removed afterwards. The scenarios cover emptying on first
 * open, the folder fallback, refused openings reported once, cutting of long values, bounded
 * rollover and printf-style formatting.
 */
#include "webbridge/PluginLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrune;

namespace fs = std::filesystem;

namespace
{
// The log is opened once per process: each scenario runs in a fresh child process, and this
// test process never writes a log line itself.
void runInChild (const std::function<void()>& body)
{
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        body();
        // _exit keeps the child from returning into the test runner and running the remaining
        // tests in a second process. It also skips stdio flushing, so anything meant for disk must
        // already be written.
        _exit (0);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // Only the exit status crosses back: the parent requires a normal exit with 0, then checks
    // what the child left on disk.
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}

std::string readFile (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

class PluginLogTest : public ::testing::Test
{
protected:
    fs::path folder;
    fs::path logFile;

    void SetUp() override
    {
        char folderTemplate[] = "/tmp/kestrune-plugin-log-XXXXXX";
        folder = mkdtemp (folderTemplate);
        logFile = folder / "kestrune_plugin_log.txt";
    }

    void TearDown() override { fs::remove_all (folder); }
};

TEST_F (PluginLogTest, FirstCallEmptiesTheFileThenEveryCallIsOneFlushedLine)
{
    // These old contents must be gone after the first log call, which shows that opening empties
    // the file.
    std::ofstream (logFile) << "an old log\nof an earlier run\n";
    const std::string longText (5000, 'x');

    runInChild ([&]
    {
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("createWebView called, url=%s", "file:///a/index.html");
        const char* noUrl = nullptr;
        // A null pointer given for %s prints as (null), as the expected text below shows.
        pluginLog ("createWebView called, url=%s", noUrl);
        pluginLog ("DIAG[%d] %s", 90, longText.c_str());
        pluginLog ("%s", "two\nlines");
        // Flushed line by line: nothing may be lost when the process ends without closing.
        _exit (0);
    });

    EXPECT_EQ (readFile (logFile),
               "=== Kestrune Plugin Log (polling approach) ===\n"
               "createWebView called, url=file:///a/index.html\n"
               "createWebView called, url=(null)\n"
               "DIAG[90] " + longText + "\n"
               "two\nlines\n");
}

TEST_F (PluginLogTest, FolderFallsBackToTmpdirWhenTempIsUnset)
{
    runInChild ([&]
    {
        unsetenv ("TEMP");
        setenv ("TMPDIR", folder.c_str(), 1);
        pluginLog ("hello");
    });
    EXPECT_EQ (readFile (logFile), "=== Kestrune Plugin Log (polling approach) ===\nhello\n");
}

TEST_F (PluginLogTest, AFailedFirstOpeningIsNeverRetried)
{
    const auto missingFolder = folder / "later";
    runInChild ([&]
    {
        setenv ("TEMP", missingFolder.c_str(), 1);
        // TEMP names a folder that does not exist yet; creating it and repointing TEMP later
        // changes nothing, because the first opening's outcome is kept for the process.
        pluginLog ("lost");
        fs::create_directory (missingFolder);
        pluginLog ("also lost");
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("still lost");
    });
    EXPECT_FALSE (fs::exists (missingFolder / "kestrune_plugin_log.txt"));
    EXPECT_FALSE (fs::exists (logFile));
}

TEST_F (PluginLogTest, EmptyTempKeepsTheProcessSilent)
{
    runInChild ([&]
    {
        // An empty TEMP does not count as unset: TMPDIR is not used, and a later valid TEMP is not
        // picked up either, so the folder stays empty.
        setenv ("TEMP", "", 1);
        setenv ("TMPDIR", folder.c_str(), 1);
        pluginLog ("lost");
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("still lost");
    });
    EXPECT_TRUE (fs::is_empty (folder));
}
} // namespace

TEST_F (PluginLogTest, ALinkOrAnythingButARegularFileAtTheLogsNameIsNotUsed)
{
    const auto target = folder / "precious.txt";
    std::ofstream (target) << "keep me\n";

    struct Case
    {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        { "symlink to a file", [&] { fs::create_symlink (target, logFile); } },
        { "dangling symlink", [&] { fs::create_symlink (folder / "nowhere", logFile); } },
        { "named pipe", [&] { mkfifo (logFile.c_str(), 0600); } },
        { "folder", [&] { fs::create_directory (logFile); } },
    };

    for (const auto& c : cases)
    {
        fs::remove_all (logFile);
        c.plant();
        const auto stderrFile = folder / "stderr.txt";
        runInChild ([&]
        {
            setenv ("TEMP", folder.c_str(), 1);
            // Standard error is redirected only in the child, so its complaint can be read back as
            // a file.
            std::freopen (stderrFile.c_str(), "w", stderr);
            pluginLog ("one %s", "line");
            pluginLog ("two");
            _exit (0);
        });

        EXPECT_EQ (readFile (target), "keep me\n") << c.what;
        EXPECT_FALSE (fs::exists (folder / "nowhere")) << c.what;
        const auto said = readFile (stderrFile);
        // An rfind from position 0 checks that the output starts with the message. The newline
        // count then shows that two calls produced one line.
        EXPECT_EQ (said.rfind ("[Kestrune] plug-in log unavailable: cannot open " + logFile.string() + " (", 0), 0u)
            << c.what << ": " << said;
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << c.what;
    }
}

TEST_F (PluginLogTest, MissingTemporaryFolderIsSaidOnce)
{
    const auto stderrFile = folder / "stderr.txt";
    runInChild ([&]
    {
        setenv ("TEMP", (folder / "missing").c_str(), 1);
        std::freopen (stderrFile.c_str(), "w", stderr);
        pluginLog ("lost");
        pluginLog ("lost too");
        _exit (0);
    });
    const auto said = readFile (stderrFile);
    EXPECT_NE (said.find ("[Kestrune] plug-in log unavailable: cannot open "), std::string::npos) << said;
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F (PluginLogTest, LongTextsAreCutWithAMarkerAndTheFileStaysBounded)
{
    // With a value 3 × max + 5 bytes long, the expected line keeps the first max bytes. A marker
    // follows counting the 2 × max + 5 bytes cut, then the rest of the format.
    const std::string hugeEvent (3 * maxPluginLogValueBytes + 5, 'e');
    runInChild ([&]
    {
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("Poll: %d messages, first=%s end", 1, hugeEvent.c_str());
        // These read as in printf: %5s pads ab to five, %-4d left-aligns 7 in four, %.2s keeps xy,
        // and %% prints one percent sign.
        pluginLog ("%5s|%-4d|%.2s|%u|%lld|%%", "ab", 7, "xyz", 3u, -5ll);
        _exit (0);
    });
    EXPECT_EQ (readFile (logFile), "=== Kestrune Plugin Log (polling approach) ===\n"
                                   "Poll: 1 messages, first=" + std::string (maxPluginLogValueBytes, 'e') + "[... "
                                       + std::to_string (hugeEvent.size() - maxPluginLogValueBytes) + " bytes cut] end\n"
                                   "   ab|7   |xy|3|-5|%\n");

    runInChild ([&]
    {
        setenv ("TEMP", folder.c_str(), 1);
        const std::string line (maxPluginLogValueBytes, 'l');
        // More than maxPluginLogBytes plus 100000 bytes are written, so the bound must be crossed.
        // Both the current and the .old file have to stay within it, and the last line must end
        // the current one.
        for (std::uint64_t written = 0; written < maxPluginLogBytes + 100000; written += line.size())
            pluginLog ("%s", line.c_str());
        pluginLog ("last");
        _exit (0);
    });
    EXPECT_LE (fs::file_size (logFile), maxPluginLogBytes);
    EXPECT_LE (fs::file_size (folder / "kestrune_plugin_log.txt.old"), maxPluginLogBytes);
    const auto contents = readFile (logFile);
    EXPECT_EQ (contents.substr (contents.size() - 5), "last\n");
}

TEST_F (PluginLogTest, StarWidthsAndPrecisionsReadAsInC)
{
    runInChild ([&]
    {
        setenv ("TEMP", folder.c_str(), 1);
        // A negative precision counts as none, so %.*s with -1 prints the whole text. A negative
        // width left-justifies, so %*d with -3 and 5 gives 5 and two spaces.
        pluginLog ("%.*s|%.*s|%*d|%*d|", -1, "whole", 2, "cut", 3, 4, -3, 5);
    });
    EXPECT_EQ (readFile (logFile), "=== Kestrune Plugin Log (polling approach) ===\n"
                                   "whole|cu|  4|5  |\n");
}
