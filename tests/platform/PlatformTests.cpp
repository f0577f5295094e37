#include "platform/Clock.h"
#include "platform/DesktopFolder.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/ModuleFile.h"
#include "platform/SharedMemory.h"
#include "shared/SharedRecordName.h"
#include "shared/SharedState.h"
#include "support/SharedRecordReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#ifndef _WIN32
 #include "support/PipeAtPath.h"

 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace kestrune;

namespace
{
#ifdef _WIN32
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

juce::File scratch (const char* name)
{
    return testing_support::processScratchFolder().getChildFile (name);
}

juce::File sharedRecordPeer()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (onWindows ? "shared_record_peer.exe" : "shared_record_peer");
}
} // namespace

TEST (PlatformEnvironment, TellsUnsetFromEmptyAndReadsLongValues)
{
    testing_support::unsetVariable ("KESTRUNE_TEST_VALUE");
    EXPECT_EQ (platform::getEnvironmentVariable ("KESTRUNE_TEST_VALUE"), std::nullopt);

    const std::string longValue (5000, 'v'); // beyond any fixed path buffer
    testing_support::setVariable ("KESTRUNE_TEST_VALUE", longValue.c_str());
    EXPECT_EQ (platform::getEnvironmentVariable ("KESTRUNE_TEST_VALUE"), longValue);

    testing_support::setVariable ("KESTRUNE_TEST_VALUE", "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ (platform::getEnvironmentVariable ("KESTRUNE_TEST_VALUE"), std::string ("gr\xc3\xbc\xc3\x9f"));
    testing_support::unsetVariable ("KESTRUNE_TEST_VALUE");
}

TEST (PlatformEnvironment, FoldersFollowProfileAndTemp)
{
    testing_support::setVariable ("USERPROFILE", "/some/profile");
    testing_support::setVariable ("TEMP", "/some/temp");
    EXPECT_EQ (platform::userProfileFolder(), std::string ("/some/profile"));
    EXPECT_EQ (platform::temporaryFolder(), std::string ("/some/temp"));

    testing_support::unsetVariable ("TEMP");
    if (onWindows)
    {
        EXPECT_EQ (platform::temporaryFolder(), std::nullopt);

        // The folder has to fit a 260-character buffer with its zero.
        const std::string longest (259, 't'), tooLong (260, 't');
        testing_support::setVariable ("TEMP", longest.c_str());
        EXPECT_EQ (platform::temporaryFolder(), longest);
        testing_support::setVariable ("TEMP", tooLong.c_str());
        EXPECT_EQ (platform::temporaryFolder(), std::nullopt);
    }
    else
    {
        testing_support::setVariable ("TMPDIR", "/other/tmp");
        EXPECT_EQ (platform::temporaryFolder(), std::string ("/other/tmp"));
    }

    EXPECT_EQ (platform::pathSeparator(), onWindows ? '\\' : '/');
    EXPECT_STREQ (platform::lineEnd(), onWindows ? "\r\n" : "\n");
}

TEST (PlatformFiles, ExistingFileIsAFileNotAFolder)
{
    const auto file = scratch ("page \xc3\xa9t\xc3\xa9.html"); // spaces and non-ASCII letters
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto folder = scratch ("folder.html");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    EXPECT_TRUE (platform::isExistingFile (file.getFullPathName().toRawUTF8()));
    EXPECT_FALSE (platform::isExistingFile (folder.getFullPathName().toRawUTF8()));
    EXPECT_FALSE (platform::isExistingFile (scratch ("missing.html").getFullPathName().toRawUTF8()));
    EXPECT_FALSE (platform::isExistingFile (""));
    EXPECT_FALSE (platform::isExistingFile (nullptr));

    // Forward slashes name the same file on every system.
    EXPECT_TRUE (platform::isExistingFile (file.getFullPathName().replaceCharacter ('\\', '/').toRawUTF8()));
}

TEST (PlatformFiles, AppendOnlyFileKeepsEarlierContentAndSharesTheFile)
{
    const auto file = scratch ("append.log");
    ASSERT_TRUE (file.replaceWithText ("old\n", false, false, nullptr));

    platform::AppendOnlyFile first, second;
    ASSERT_TRUE (first.open (file.getFullPathName().toRawUTF8()));
    ASSERT_TRUE (second.open (file.getFullPathName().toRawUTF8())); // another writer at the same time
    first.append ("one\n", 4);
    second.append ("two\n", 4);
    first.append ("three\n", 6);
    first.close();
    second.close();

    EXPECT_EQ (file.loadFileAsString(), "old\none\ntwo\nthree\n");

    platform::AppendOnlyFile missingFolder;
    EXPECT_FALSE (missingFolder.open (scratch ("no/such/folder.log").getFullPathName().toRawUTF8()));
    EXPECT_FALSE (missingFolder.isOpen());
    missingFolder.append ("ignored", 7);
}

#ifndef _WIN32
// A pipe where a log file should be: neither opening waits for a reader, and both refuse it.
TEST (PlatformFiles, APipeAtTheLogPathIsRefusedWithoutWaiting)
{
    const auto path = scratch ("pipe.log").getFullPathName().toStdString();
    const testing_support::PipeAtPath pipe (path);
    ASSERT_TRUE (pipe.isMade());

    for (const bool emptied : { false, true })
    {
        platform::AppendOnlyFile file;
        bool opened = true;
        EXPECT_TRUE (pipe.opensWithoutWaiting ([&] { opened = emptied ? file.openEmptied (path.c_str()) : file.open (path.c_str()); }))
            << (emptied ? "openEmptied" : "open") << " waited for a reader";
        EXPECT_FALSE (opened) << (emptied ? "openEmptied" : "open");
    }
}

// The desktop folder on Linux, from the XDG user directories as xdg-user-dir reads them,
// else ~/Desktop, else the home folder.
TEST (PlatformEnvironment, DesktopFolderFollowsTheXdgUserDirectories)
{
    struct Case
    {
        const char* what;
        const char* userDirs; // nullptr: no file
        std::vector<const char*> folders; // made in the home folder
        const char* expected; // below the home folder; "" for the home folder itself
        bool ownConfigHome = false; // the file in $XDG_CONFIG_HOME rather than ~/.config
    };
    const Case cases[] = {
        { "no file, ~/Desktop", nullptr, { "Desktop" }, "/Desktop" },
        { "no file, no ~/Desktop", nullptr, {}, "" },
        { "as xdg-user-dirs-update writes it", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", { "Schreibtisch", "Desktop" }, "/Schreibtisch" },
        { "named folder missing", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", { "Desktop" }, "/Desktop" },
        { "named folder missing, no ~/Desktop", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", {}, "" },
        { "desktop is the home folder", "XDG_DESKTOP_DIR=\"$HOME/\"\n", { "Desktop" }, "/" },
        { "desktop is $HOME", "XDG_DESKTOP_DIR=\"$HOME\"\n", { "Desktop" }, "" },
        { "${HOME}", "XDG_DESKTOP_DIR=\"${HOME}/Escritorio\"\n", { "Escritorio" }, "/Escritorio" },
        { "unquoted", "XDG_DESKTOP_DIR=$HOME/Pulpit # mine\n", { "Pulpit" }, "/Pulpit" },
        { "escapes and blanks in quotes", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" top\"\n", { "My \"Desk\" top" }, "/My \"Desk\" top" },
        { "comments, other folders, blanks before the name",
          "# XDG_DESKTOP_DIR=\"$HOME/Commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR=\"$HOME/Skrivebord\"\n",
          { "Commented", "Downloads", "Skrivebord" }, "/Skrivebord" },
        { "the last entry counts", "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"$HOME/Second\"\n", { "First", "Second" }, "/Second" },
        { "a relative path is no entry", "XDG_DESKTOP_DIR=\"Relative\"\n", { "Relative", "Desktop" }, "/Desktop" },
        { "another variable is no entry", "XDG_DESKTOP_DIR=\"$HOMEPATH/x\"\n", {}, "" },
        { "blanks around = make no assignment", "XDG_DESKTOP_DIR = \"$HOME/Spaced\"\n", { "Spaced" }, "" },
        { "an unclosed quote is no entry", "XDG_DESKTOP_DIR=\"$HOME/Open\n", { "Open" }, "" },
        { "in $XDG_CONFIG_HOME", "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n", { "Elsewhere", "Desktop" }, "/Elsewhere", true },
    };

    testing_support::unsetVariable ("USERPROFILE");
    int number = 0;
    for (const auto& c : cases)
    {
        const auto home = scratch ("homes").getChildFile (juce::String (number++));
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory());
        for (const auto* folder : c.folders)
            ASSERT_TRUE (home.getChildFile (folder).createDirectory()) << c.what;

        const auto configHome = c.ownConfigHome ? home.getChildFile ("config-elsewhere") : home.getChildFile (".config");
        if (c.userDirs != nullptr)
        {
            ASSERT_TRUE (configHome.createDirectory());
            ASSERT_TRUE (configHome.getChildFile ("user-dirs.dirs").replaceWithText (c.userDirs));
        }
        if (c.ownConfigHome)
            testing_support::setVariable ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8());
        else
            testing_support::unsetVariable ("XDG_CONFIG_HOME");
        testing_support::setVariable ("HOME", home.getFullPathName().toRawUTF8());

        EXPECT_EQ (platform::desktopFolder(), home.getFullPathName().toStdString() + c.expected) << c.what;
    }

    testing_support::unsetVariable ("HOME");
    EXPECT_EQ (platform::desktopFolder(), std::nullopt);
    testing_support::unsetVariable ("XDG_CONFIG_HOME");
}
#endif

TEST (PlatformModule, ModuleFileIsThisProgram)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLinkedTarget();
    const auto module = juce::String::fromUTF8 (platform::currentModuleFile().c_str());
    EXPECT_TRUE (juce::File::isAbsolutePath (module)) << module;
    EXPECT_EQ (juce::File (module), program) << module;
}

TEST (PlatformClock, MillisecondsSince1970)
{
    EXPECT_NEAR ((double) platform::currentTimeMillis(), (double) juce::Time::currentTimeMillis(), 2000.0);
}

TEST (PlatformSharedMemory, SecondOpeningSeesTheSameBytes)
{
    // Named after this test run's record: another run may be in this test at the same time.
    const std::string nameText = sharedRecordName() + "-PlatformTest";
    const char* const name = nameText.c_str();
    constexpr std::size_t size = 80;
#ifndef _WIN32
    shm_unlink (("/" + nameText).c_str()); // left by an earlier run that stopped in this test
#endif

    bool existed = true;
    const auto created = platform::createSharedMemory (name, size, existed);
    ASSERT_NE (created, platform::invalidSharedMemoryHandle) << platform::lastSystemError();
    EXPECT_FALSE (existed);
    EXPECT_TRUE (platform::isFirstSharedMemoryUser (created));
    ASSERT_TRUE (platform::mapSharedMemory (created));
    platform::shareSharedMemory (created);

    bool existedAgain = false;
    const auto createdAgain = platform::createSharedMemory (name, size, existedAgain);
    ASSERT_NE (createdAgain, platform::invalidSharedMemoryHandle);
    EXPECT_TRUE (existedAgain);

    EXPECT_FALSE (platform::isFirstSharedMemoryUser (createdAgain));
    const auto opened = platform::openExistingSharedMemory (name);
    ASSERT_NE (opened, platform::invalidSharedMemoryHandle);
    EXPECT_FALSE (platform::isFirstSharedMemoryUser (opened));
    ASSERT_TRUE (platform::mapSharedMemory (createdAgain));
    ASSERT_TRUE (platform::mapSharedMemory (opened));

    unsigned char seen[size] {};
    ASSERT_EQ (platform::readSharedMemory (opened, 0, seen, size), size);
    EXPECT_EQ (seen[0], 0); // a new object starts zeroed
    ASSERT_TRUE (platform::writeSharedMemory (created, 0, "shared", 7));
    ASSERT_EQ (platform::readSharedMemory (opened, 0, seen, size), size);
    EXPECT_STREQ (reinterpret_cast<const char*> (seen), "shared");

    // The object lasts until its last user leaves.
    platform::leaveSharedMemory (opened, name);
    platform::leaveSharedMemory (created, name);
    const auto stillThere = platform::openExistingSharedMemory (name);
    EXPECT_NE (stillThere, platform::invalidSharedMemoryHandle);
    platform::leaveSharedMemory (stillThere, name);
    platform::leaveSharedMemory (createdAgain, name);
    EXPECT_EQ (platform::openExistingSharedMemory (name), platform::invalidSharedMemoryHandle);

    EXPECT_EQ (platform::openExistingSharedMemory ("KestruneNoSuchMemory"), platform::invalidSharedMemoryHandle);
    EXPECT_NE (platform::lastSystemError(), 0u);
}

#ifndef _WIN32
// Processes join and leave one object over and over, all at once. Whenever one holds it,
// the object under the name must be the one it holds: a leaver never removes an object in
// use, and an arriver never keeps one that was removed or makes a second one.
TEST (PlatformSharedMemory, ArrivingAndLeavingAtOnceNeverSplitsTheObject)
{
    const std::string nameText = sharedRecordName() + "-LifeRace";
    const char* const name = nameText.c_str();
    shm_unlink (("/" + nameText).c_str()); // left by an earlier run that stopped in this test
    constexpr int processes = 4, rounds = 400;

    std::vector<pid_t> children;
    for (int index = 0; index < processes; ++index)
    {
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child != 0)
        {
            children.push_back (child);
            continue;
        }

        int strayObjects = 0;
        for (std::uint64_t round = 1; round <= rounds; ++round)
        {
            auto handle = platform::openExistingSharedMemory (name);
            bool existed = false;
            if (handle == platform::invalidSharedMemoryHandle)
                handle = platform::createSharedMemory (name, 80, existed);
            if (handle == platform::invalidSharedMemoryHandle)
                _exit (100);
            platform::shareSharedMemory (handle);

            // A mark of this round in this process's own slot, looked for under the name.
            const std::uint64_t mark = ((std::uint64_t) getpid() << 20) | round;
            const std::size_t offset = (std::size_t) index * sizeof (mark);
            platform::writeSharedMemory (handle, offset, &mark, sizeof (mark));
            std::uint64_t seen = 0;
            const int byName = shm_open (("/" + nameText).c_str(), O_RDONLY, 0);
            if (byName < 0 || pread (byName, &seen, sizeof (seen), (off_t) offset) != (ssize_t) sizeof (seen) || seen != mark)
                ++strayObjects;
            if (byName >= 0)
                close (byName);

            platform::leaveSharedMemory (handle, name);
        }
        _exit (strayObjects > 99 ? 99 : strayObjects);
    }

    for (const auto child : children)
    {
        int status = -1;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0) << "rounds whose object was not the one under the name (100: none could be had)";
    }
    EXPECT_EQ (platform::openExistingSharedMemory (name), platform::invalidSharedMemoryHandle) << "the last one to leave removed it";
}
#endif

TEST (SharedRecordBetweenProcesses, SecondProcessSeesTheRecordAndContinuesTheVersion)
{
    testing_support::removeSharedRecord();
    auto& state = SharedState::instance();
    ASSERT_TRUE (state.isAvailable());
    state.setScale (5, 3);
    state.setBpm (98.5f);

    testing_support::SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    const auto versionBefore = reader.version();

    const auto peer = sharedRecordPeer();
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { peer.getFullPathName(), "5", "3", juce::String (versionBefore) }, 0)) << peer.getFullPathName();
    ASSERT_TRUE (process.waitForProcessToFinish (60000));
    ASSERT_EQ (process.getExitCode(), 0u) << "1 usage, 3 no record, 4 record differs, 5 peer could not map it";

    // The peer opened our record (no reset): our scale and tempo stay, its chord arrived, and
    // each of its two updates continued our version counter by two (odd while written).
    EXPECT_EQ (reader.scaleRoot(), 5);
    EXPECT_EQ (reader.scaleClass(), 3);
    EXPECT_EQ (reader.bpmTimes100(), 9850);
    EXPECT_EQ (reader.chordRoot(), 9);
    EXPECT_EQ (reader.chordBitmask(), 0x0A91);
    EXPECT_EQ (reader.chordName(), "Am7");
    EXPECT_EQ (reader.version(), versionBefore + 4);

    state.setScale (7, 0);
    EXPECT_EQ (reader.version(), versionBefore + 6);
}

TEST (SharedRecordBetweenProcesses, WithoutATestNameTheProductNameIsUsed)
{
    // A process not given a name by a test run (the child) opens the product's record, and a
    // peer mapping "OrvelleSharedState" on its own finds its chord. That record is the one of
    // every instance and every other test run on this machine: only this test's own chord
    // names count, and each try writes a new one, so another writer in between costs a try.
    const auto given = platform::getEnvironmentVariable (sharedRecordNameVariable);
    testing_support::unsetVariable (sharedRecordNameVariable);

    // The record lives only while a process uses it: this handle keeps the child's record
    // for the peer below.
    bool existed = false;
    const auto keptOpen = platform::createSharedMemory (productSharedRecordName, 80, existed);
    ASSERT_NE (keptOpen, platform::invalidSharedMemoryHandle) << platform::lastSystemError();
    platform::shareSharedMemory (keptOpen);

    bool seen = false;
    for (int attempt = 0; attempt < 10 && ! seen; ++attempt)
    {
        const auto chordName = "default-" + juce::String (juce::Time::currentTimeMillis() % 1000000) + "-" + juce::String (attempt);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { sharedRecordPeer().getFullPathName(), "--publish", chordName }));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));

        ASSERT_TRUE (output.contains ("[Kestrune SHM] Opening shared memory: 'OrvelleSharedState'")) << output;
        if (output.contains ("[Kestrune SHM] Shared memory refused"))
            GTEST_SKIP() << "this machine's \"OrvelleSharedState\" belongs to another user: " << output;
        ASSERT_EQ (process.getExitCode(), 0u) << output;

        const testing_support::SharedRecordReader peer (productSharedRecordName);
        ASSERT_TRUE (peer.isMapped());
        seen = peer.chordName() == chordName.toStdString();
    }
    EXPECT_TRUE (seen) << "another writer changed the record after each of ten chords";
    platform::leaveSharedMemory (keptOpen, productSharedRecordName);

    if (given.has_value())
        testing_support::setVariable (sharedRecordNameVariable, given->c_str());
}
