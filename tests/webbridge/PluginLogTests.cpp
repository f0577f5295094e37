#include "webbridge/PluginLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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
        _exit (0);
    }
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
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
    std::ofstream (logFile) << "an old log\nof an earlier run\n";
    const std::string longText (5000, 'x');

    runInChild ([&]
    {
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("createWebView called, url=%s", "file:///a/index.html");
        const char* noUrl = nullptr;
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
        setenv ("TEMP", "", 1);
        setenv ("TMPDIR", folder.c_str(), 1);
        pluginLog ("lost");
        setenv ("TEMP", folder.c_str(), 1);
        pluginLog ("still lost");
    });
    EXPECT_TRUE (fs::is_empty (folder));
}
} // namespace
