#include "shared/BackgroundWriter.h"
#include "shared/SharedRecordName.h"
#include "shared/SharedState.h"
#include "support/DebugOutputCapture.h"
#include "support/SharedRecordReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
 #include <csignal>
 #include <cstdlib>
 #include <fcntl.h>
 #include <iostream>
 #include <sys/file.h>
 #include <sys/mman.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace kestrune;

using kestrune::testing_support::SharedRecordReader;

// Each test runs in its own process (ctest), so SharedState::instance() opens afresh.
namespace
{
std::string openAndCapture (void (*action)())
{
    testing_support::DebugOutputCapture capture;
    action();
    return capture.take();
}

// The record of this test run, as shm_open and the /dev/shm folder name it.
std::string posixRecordName() { return "/" + sharedRecordName(); }
} // namespace

TEST (SharedState, CreatesRecordAndCountsVersions)
{
    testing_support::removeSharedRecord();

    const auto output = openAndCapture ([] { SharedState::instance().setScale (2, 1); });
    EXPECT_NE (output.find ("[Kestrune SHM] Opening shared memory: '" + sharedRecordName() + "'\n"), std::string::npos);
    EXPECT_NE (output.find ("OpenFileMapping failed (err="), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Created shared memory (creator=true)\n"), std::string::npos);
    EXPECT_NE (output.find ("sizeof(SharedScaleData)=80\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Initialized shared data (version=0)\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setScale: root=2 scaleClass=1 version=2\n"), std::string::npos);

    SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    EXPECT_EQ (reader.version(), 2u); // odd while an update is written, so two per update
    EXPECT_EQ (reader.scaleRoot(), 2);
    EXPECT_EQ (reader.scaleClass(), 1);
    EXPECT_EQ (reader.bpmTimes100(), 12000);
    for (size_t offset : { 16u, 20u, 22u, 54u, 60u, 79u })
        EXPECT_EQ (reader.raw()[offset], 0) << offset;

#ifndef _WIN32
    struct stat info {};
    const int fd = shm_open (posixRecordName().c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    fstat (fd, &info);
    close (fd);
    EXPECT_EQ (info.st_size, 80);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif
}

TEST (SharedState, OpensExistingRecordAndWritesFields)
{
    // Another process left a record with version 41, odd as if it stopped in an update; the
    // next update starts at the next odd number.
    testing_support::removeSharedRecord();
#ifdef _WIN32
    // The mapping lives while a handle to it is open: this one stands for the other process.
    const HANDLE otherProcessMapping = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 80, sharedRecordName().c_str());
    ASSERT_NE (otherProcessMapping, nullptr);
    {
        auto* data = static_cast<SharedScaleData*> (MapViewOfFile (otherProcessMapping, FILE_MAP_ALL_ACCESS, 0, 0, 80));
        ASSERT_NE (data, nullptr);
        data->version = 41;
        data->bpmTimes100 = 5000;
        UnmapViewOfFile (data);
    }
#else
    // The record lives while a process uses it, holding a shared lock: this descriptor
    // stands for the other process.
    const int otherProcessFd = shm_open (posixRecordName().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (otherProcessFd, 0);
    ASSERT_EQ (flock (otherProcessFd, LOCK_SH), 0);
    {
        ASSERT_EQ (ftruncate (otherProcessFd, 80), 0);
        auto* data = static_cast<SharedScaleData*> (mmap (nullptr, 80, PROT_READ | PROT_WRITE, MAP_SHARED, otherProcessFd, 0));
        data->version = 41;
        data->bpmTimes100 = 5000;
        munmap (data, 80);
    }
#endif

    const auto output = openAndCapture ([] { SharedState::instance().setChord (9, 0x0A91); });
    EXPECT_NE (output.find ("[Kestrune SHM] Opened existing shared memory\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Existing data, version=41\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setChord: root=9 bitmask=0x0A91 version=44\n"), std::string::npos);

    SharedRecordReader reader;
    EXPECT_EQ (reader.bpmTimes100(), 5000);
    EXPECT_EQ (reader.chordRoot(), 9);
    EXPECT_EQ (reader.chordBitmask(), 0x0A91);

    auto& state = SharedState::instance();
    const std::string longName (40, 'x');
    state.setChordName (longName.c_str());
    EXPECT_EQ (reader.chordName(), std::string (31, 'x'));
    EXPECT_EQ (reader.raw()[53], 0);

    state.setChordName ("abc");
    EXPECT_EQ (reader.chordName(), "abc");
    for (size_t i = 3; i < 32; ++i)
        EXPECT_EQ (reader.raw()[22 + i], 0) << i;

    state.setChordName (nullptr);
    EXPECT_EQ (reader.chordName(), "");
    EXPECT_EQ (reader.version(), 50u);

    state.setBpm (120.0f);
    EXPECT_EQ (reader.bpmTimes100(), 12000);
    state.setBpm ((float) 99.999);
    EXPECT_EQ (reader.bpmTimes100(), 9999);
    state.setBpm (1.0e30f);
    EXPECT_EQ (reader.bpmTimes100(), INT32_MAX);
    EXPECT_EQ (reader.version(), 56u);

    for (size_t offset = 54; offset < 56; ++offset)
        EXPECT_EQ (reader.raw()[offset], 0);
#ifdef _WIN32
    CloseHandle (otherProcessMapping);
#else
    close (otherProcessFd);
#endif
}

TEST (SharedState, UnavailableMappingOnlyReportsOnDebugOutput)
{
    testing_support::removeSharedRecord();
#ifdef _WIN32
    // Another kind of object holding the name makes every open and create fail.
    const HANDLE nameTaken = CreateMutexA (nullptr, FALSE, sharedRecordName().c_str());
    ASSERT_NE (nameTaken, nullptr);
#else
    // A folder where the shared memory object should be makes every open fail.
    ASSERT_EQ (mkdir (("/dev/shm" + posixRecordName()).c_str(), 0700), 0);
#endif

    const auto output = openAndCapture ([]
    {
        auto& state = SharedState::instance();
        state.setScale (1, 1);
        state.setScale (2, 2);
        state.setChord (0, 1);
        state.setChordName ("C");
        state.setBpm (100.0f);
    });
#ifdef _WIN32
    CloseHandle (nameTaken);
#else
    rmdir (("/dev/shm" + posixRecordName()).c_str());
#endif

    EXPECT_NE (output.find ("[Kestrune SHM] CreateFileMapping FAILED (err="), std::string::npos);
    EXPECT_FALSE (SharedState::instance().isAvailable());

    const std::string nullScale = "[Kestrune SHM] setScale: mData is NULL!\n";
    const auto first = output.find (nullScale);
    ASSERT_NE (first, std::string::npos);
    EXPECT_NE (output.find (nullScale, first + 1), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setChord: mData is NULL!\n"), std::string::npos);
    EXPECT_EQ (output.find ("version="), std::string::npos);
}

#ifdef _WIN32
// A mapping that opens but cannot be viewed for writing (another process made it read-only)
// is reported as a failed map, and not created again.
TEST (SharedState, AMappingThatCannotBeMappedIsReportedAsSuch)
{
    // Backed by a file opened for reading only, which no view for writing can change.
    const auto backing = testing_support::processScratchFolder().getChildFile ("read-only-record");
    ASSERT_TRUE (backing.replaceWithData (std::string (80, '\0').data(), 80));
    const HANDLE file = CreateFileW (backing.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE (file, INVALID_HANDLE_VALUE);
    const HANDLE readOnly = CreateFileMappingA (file, nullptr, PAGE_READONLY, 0, 80, sharedRecordName().c_str());
    ASSERT_NE (readOnly, nullptr);
    {
        const HANDLE probe = OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, sharedRecordName().c_str());
        ASSERT_NE (probe, nullptr) << "the open must succeed for the map to fail";
        void* const view = MapViewOfFile (probe, FILE_MAP_ALL_ACCESS, 0, 0, 80);
        if (view != nullptr)
            UnmapViewOfFile (view);
        CloseHandle (probe);
        if (view != nullptr)
            GTEST_SKIP() << "this system maps a read-only mapping for writing";
    }

    const auto output = openAndCapture ([] { SharedState::instance().setScale (1, 1); });
    CloseHandle (readOnly);
    CloseHandle (file);

    EXPECT_NE (output.find ("[Kestrune SHM] Opened existing shared memory\n"), std::string::npos) << output;
    EXPECT_NE (output.find ("[Kestrune SHM] MapViewOfFile FAILED (err="), std::string::npos) << output;
    EXPECT_EQ (output.find ("CreateFileMapping"), std::string::npos) << output;
    EXPECT_NE (output.find ("[Kestrune SHM] setScale: mData is NULL!\n"), std::string::npos) << output;
    EXPECT_FALSE (SharedState::instance().isAvailable());
}
#endif

TEST (SharedRecordName, OnlyAShortNameOfSafeCharactersReplacesTheProductName)
{
    struct Case
    {
        std::optional<std::string> requested;
        const char* chosen;
    };
    const std::string longest (48, 'n'), tooLong (49, 'n');
    const Case cases[] = {
        { std::nullopt, "OrvelleSharedState" },
        { "KestruneTest-0a1B_9", "KestruneTest-0a1B_9" },
        { longest, longest.c_str() },
        { tooLong, "OrvelleSharedState" },
        { "", "OrvelleSharedState" },
        { "../escape", "OrvelleSharedState" },
        { "a/b", "OrvelleSharedState" },
        { "Global\\Name", "OrvelleSharedState" },
        { "with space", "OrvelleSharedState" },
        { "gr\xc3\xbcn", "OrvelleSharedState" },
        { std::string ("cut\0off", 7), "OrvelleSharedState" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseSharedRecordName (c.requested), c.chosen) << c.requested.value_or ("(unset)");
}

TEST (SharedState, RecordLayoutIsFixed)
{
    // The offsets are checked at compile time; this shows one record as another process sees it.
    SharedScaleData record {};
    record.version = 0x0102030405060708ull;
    record.bpmTimes100 = 12000;
    const auto* bytes = reinterpret_cast<const unsigned char*> (&record);
    EXPECT_EQ (bytes[0], 0x08);
    EXPECT_EQ (bytes[7], 0x01);
    EXPECT_EQ (bytes[56] | (bytes[57] << 8), 12000);
}

#ifndef _WIN32
// Resizing, permissions and owners of the object are POSIX matters.
namespace
{
int createRecordObject (std::size_t size, mode_t mode)
{
    testing_support::removeSharedRecord();
    const int fd = shm_open (posixRecordName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
    {
        [[maybe_unused]] const int sized = ftruncate (fd, (off_t) size);
        fchmod (fd, mode); // past the umask
    }
    return fd;
}
} // namespace

TEST (SharedState, ShrinkingTheObjectNeverCrashesAWriter)
{
    testing_support::removeSharedRecord();
    auto& state = SharedState::instance();
    state.setScale (1, 1);

    // Any process of the user can do this while an instance runs; a mapped writer would
    // die of SIGBUS at its next store.
    const int fd = shm_open (posixRecordName().c_str(), O_RDWR, 0);
    ASSERT_GE (fd, 0);
    for (off_t size : { (off_t) 0, (off_t) 12, (off_t) 79 })
    {
        ASSERT_EQ (ftruncate (fd, size), 0);
        state.setScale (3, 2);
        state.setChordWithName (4, 0x10, "E");

        struct stat info {};
        fstat (fd, &info);
        EXPECT_EQ (info.st_size, 80) << size;
        SharedRecordReader reader;
        EXPECT_EQ (reader.scaleRoot(), 3) << size;
        EXPECT_EQ (reader.chordName(), "E") << size;
        // Started again from a creator's record: the tempo is not left at 0.
        EXPECT_EQ (reader.bpmTimes100(), 12000) << size;
        EXPECT_EQ (reader.version() % 2, 0u) << size;
    }
    close (fd);
}

TEST (SharedState, ExistingRecordShorterThanEightyBytesIsSetUpAsByItsCreator)
{
    const int fd = createRecordObject (40, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (flock (fd, LOCK_SH), 0); // another process uses it
    const std::uint64_t version = 7;
    ASSERT_EQ (pwrite (fd, &version, sizeof (version), 0), (ssize_t) sizeof (version));

    const auto output = openAndCapture ([] { SharedState::instance(); });
    EXPECT_NE (output.find ("[Kestrune SHM] Opened existing shared memory\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Initialized shared data (version=0)\n"), std::string::npos);

    SharedRecordReader reader;
    EXPECT_EQ (reader.bpmTimes100(), 12000);
    EXPECT_EQ (reader.version(), 0u);
    close (fd);
}

TEST (SharedState, ObjectOthersCanReachIsRefused)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    const Case cases[] = {
        { "readable and writable by all", 0666, false },
        { "readable by the group", 0640, false },
        { "owned by another user", 0600, true },
    };

    for (const auto& c : cases)
    {
        if (c.otherOwner && geteuid() != 0)
            continue; // only root can give an object away

        const int fd = createRecordObject (80, c.mode);
        ASSERT_GE (fd, 0) << c.what;
        const std::int32_t planted = 4242;
        ASSERT_EQ (pwrite (fd, &planted, sizeof (planted), 56), (ssize_t) sizeof (planted));
        if (c.otherOwner)
            ASSERT_EQ (fchown (fd, 65534, 65534), 0);

        // SharedState opens once per process: each case in a child.
        int pipeFds[2];
        ASSERT_EQ (pipe (pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            dup2 (pipeFds[1], STDERR_FILENO);
            auto& state = SharedState::instance();
            state.setScale (5, 5);
            state.setBpm (60.0f);
            _exit (state.isAvailable() ? 1 : 0);
        }
        close (pipeFds[1]);
        std::string output;
        char buffer[512];
        for (ssize_t n; (n = read (pipeFds[0], buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) n);
        close (pipeFds[0]);
        int status = 0;
        waitpid (child, &status, 0);

        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << c.what;
        EXPECT_NE (output.find ("[Kestrune SHM] Shared memory refused: it belongs to another user or others may access it\n"),
                   std::string::npos) << c.what << ": " << output;
        EXPECT_NE (output.find ("[Kestrune SHM] setScale: mData is NULL!\n"), std::string::npos) << c.what;

        std::int32_t tempo = 0;
        pread (fd, &tempo, sizeof (tempo), 56);
        EXPECT_EQ (tempo, planted) << c.what << ": the refused record is left alone";
        close (fd);
    }
    testing_support::removeSharedRecord();
}


namespace
{
// Another process using the record: it opens it through SharedState and then follows
// commands, one byte each: 's' and a root sets that scale, 'l' leaves (exits, which
// releases the record). What it prints to the debugger output (standard error) comes back
// as the answer, ended by a line of its own.
class RecordUser
{
public:
    RecordUser()
    {
        int commandPipe[2], answerPipe[2];
        if (pipe (commandPipe) != 0 || pipe (answerPipe) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            close (commandPipe[1]);
            close (answerPipe[0]);
            dup2 (answerPipe[1], STDERR_FILENO);
            serve (commandPipe[0]);
        }
        close (commandPipe[0]);
        close (answerPipe[1]);
        commands = commandPipe[1];
        answers = answerPipe[0];
        opening = readAnswer();
    }

    ~RecordUser()
    {
        if (pid > 0)
            kill();
        close (commands);
        close (answers);
    }

    std::string setScale (char root)
    {
        const char command[2] = { 's', root };
        [[maybe_unused]] const auto sent = write (commands, command, 2);
        return readAnswer();
    }

    void leave()
    {
        [[maybe_unused]] const auto sent = write (commands, "l", 1);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    void kill()
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    std::string opening;

private:
    static constexpr const char* answerEnd = "--answered\n";

    [[noreturn]] static void serve (int commandFd)
    {
        auto& state = SharedState::instance();
        std::fputs (answerEnd, stderr);
        for (char command[2]; read (commandFd, command, 1) == 1;)
        {
            if (command[0] == 'l')
                std::exit (0); // runs the release of the record, as at the end of any process
            if (read (commandFd, command + 1, 1) != 1)
                break;
            state.setScale (command[1], 1);
            std::fputs (answerEnd, stderr);
        }
        _exit (1);
    }

    std::string readAnswer()
    {
        std::string text;
        char c;
        while (text.find (answerEnd) == std::string::npos && read (answers, &c, 1) == 1)
            text += c;
        return text;
    }

    pid_t pid = -1;
    int commands = -1, answers = -1;
};

std::string recordPath() { return "/dev/shm" + posixRecordName(); }

bool recordExists()
{
    struct stat info {};
    return stat (recordPath().c_str(), &info) == 0;
}

// What /dev/shm holds of this run's record, for the test's output.
std::string describeRecord (const char* step)
{
    std::string text = std::string (step) + ": /dev/shm ";
    if (! recordExists())
        return text + "holds no " + posixRecordName().substr (1);
    SharedRecordReader reader;
    return text + "holds " + posixRecordName().substr (1) + " (version " + std::to_string (reader.version()) + ", root "
           + std::to_string (reader.scaleRoot()) + ", tempo*100 " + std::to_string (reader.bpmTimes100()) + ")";
}
} // namespace

// The record lasts while a process uses it: the first to leave keeps it for the other,
// which goes on writing the same record, and the last to leave removes it.
TEST (SharedRecordLife, TheLastProcessToLeaveRemovesTheRecord)
{
    testing_support::removeSharedRecord();

    RecordUser first;
    first.setScale (3);
    RecordUser second;
    EXPECT_NE (second.opening.find ("[Kestrune SHM] Existing data, version=2\n"), std::string::npos) << second.opening;
    std::cout << describeRecord ("both opened") << std::endl;

    first.leave();
    std::cout << describeRecord ("first left") << std::endl;
    ASSERT_TRUE (recordExists());
    {
        SharedRecordReader reader;
        EXPECT_EQ (reader.scaleRoot(), 3);
    }

    EXPECT_NE (second.setScale (4).find ("setScale: root=4 scaleClass=1 version=4\n"), std::string::npos);
    {
        // The record under the name is the one the second process writes, not a new one.
        SharedRecordReader reader;
        EXPECT_EQ (reader.scaleRoot(), 4);
        EXPECT_EQ (reader.version(), 4u);
    }
    std::cout << describeRecord ("second wrote") << std::endl;

    second.leave();
    std::cout << describeRecord ("both left") << std::endl;
    EXPECT_FALSE (recordExists());
}

// A killed process cannot remove the record; the next one to open it, finding no other
// user, starts it afresh as its creator would.
TEST (SharedRecordLife, AfterAKilledLastUserTheNextProcessStartsAfresh)
{
    testing_support::removeSharedRecord();

    RecordUser killed;
    killed.setScale (7);
    killed.setScale (8);
    killed.kill();
    {
        // And a tempo of its own in what it left.
        const int fd = shm_open (posixRecordName().c_str(), O_RDWR, 0);
        ASSERT_GE (fd, 0);
        const std::int32_t tempo = 9950;
        ASSERT_EQ (pwrite (fd, &tempo, sizeof (tempo), 56), (ssize_t) sizeof (tempo));
        close (fd);
    }
    std::cout << describeRecord ("last user killed") << std::endl;

    RecordUser next;
    std::cout << describeRecord ("next process opened") << std::endl;
    EXPECT_NE (next.opening.find ("[Kestrune SHM] Initialized shared data (version=0)\n"), std::string::npos) << next.opening;
    {
        SharedRecordReader reader;
        ASSERT_TRUE (reader.isMapped());
        EXPECT_EQ (reader.version(), 0u);
        EXPECT_EQ (reader.scaleRoot(), 0);
        EXPECT_EQ (reader.bpmTimes100(), 12000);
    }
    EXPECT_NE (next.setScale (5).find ("setScale: root=5 scaleClass=1 version=2\n"), std::string::npos);

    next.leave();
    std::cout << describeRecord ("it left") << std::endl;
    EXPECT_FALSE (recordExists());
}
#endif

TEST (SharedState, ReadersFollowingTheVersionNeverSeeAMixedUpdate)
{
    testing_support::removeSharedRecord();
    auto& state = SharedState::instance();
    state.setChordWithName (0, 0, "0");

    SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    const auto* record = reinterpret_cast<const SharedScaleData*> (reader.raw());

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        // Each update keeps root, mask and name in step, and a scale update interleaves.
        for (int i = 1; ! done.load(); ++i)
        {
            const int root = i % 1000;
            state.setChordWithName (root, (std::uint16_t) (root & 0xfff), std::to_string (root).c_str());
            state.setScale (i % 12, i % 7);
        }
    });

    int consistent = 0, mixed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    while (std::chrono::steady_clock::now() < end)
    {
        const auto before = __atomic_load_n (&record->version, __ATOMIC_ACQUIRE);
        if (before % 2 != 0)
            continue;
        std::int32_t root = 0;
        std::uint16_t mask = 0;
        char name[32];
        std::memcpy (&root, reinterpret_cast<const char*> (record) + 16, sizeof (root));
        std::memcpy (&mask, reinterpret_cast<const char*> (record) + 20, sizeof (mask));
        std::memcpy (name, record->chordName, sizeof (name));
        __atomic_thread_fence (__ATOMIC_ACQUIRE);
        if (__atomic_load_n (&record->version, __ATOMIC_RELAXED) != before)
            continue;

        name[31] = '\0';
        if (mask == (root & 0xfff) && std::to_string (root) == name)
            ++consistent;
        else
            ++mixed;
    }
    done = true;
    writer.join();

    EXPECT_EQ (mixed, 0) << consistent << " consistent snapshots";
    EXPECT_GT (consistent, 100);
}

// Audio threads update the record far faster than it is written, each its own fields, while
// the writer writes and a reader follows the version: updates are merged, yet each field
// ends on its thread's last value, the version counts every update, and no snapshot mixes
// two chords.
TEST (SharedState, MergedAudioThreadUpdatesEndOnTheLatestAndCountEveryOne)
{
    testing_support::removeSharedRecord();
    BackgroundWriter::start();
    auto& state = SharedState::instance();
    state.setChordWithName (0, 0, "0");
    BackgroundWriter::flush();

    SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    const auto* record = reinterpret_cast<const SharedScaleData*> (reader.raw());
    const auto versionBefore = reader.version();

    constexpr int updatesPerThread = 20000;
    std::atomic<int> running { 3 };
    std::vector<std::thread> audioThreads;
    audioThreads.emplace_back ([&]
    {
        const BackgroundWriter::ScopedAudioThread audio;
        for (int i = 1; i <= updatesPerThread; ++i)
            state.setScale (i % 12, i % 7);
        --running;
    });
    audioThreads.emplace_back ([&]
    {
        const BackgroundWriter::ScopedAudioThread audio;
        for (int i = 1; i <= updatesPerThread; ++i)
            state.setBpm ((float) i);
        --running;
    });
    audioThreads.emplace_back ([&]
    {
        const BackgroundWriter::ScopedAudioThread audio;
        for (int i = 1; i <= updatesPerThread; ++i)
            state.setChordWithName (i % 1000, (std::uint16_t) (i % 1000), std::to_string (i % 1000).c_str());
        --running;
    });

    int mixed = 0;
    while (running.load() > 0)
    {
        const auto before = __atomic_load_n (&record->version, __ATOMIC_ACQUIRE);
        char name[32];
        std::int32_t root = 0;
        std::memcpy (&root, reinterpret_cast<const char*> (record) + 16, sizeof (root));
        std::memcpy (name, record->chordName, sizeof (name));
        __atomic_thread_fence (__ATOMIC_ACQUIRE);
        name[31] = '\0';
        if (before % 2 == 0 && __atomic_load_n (&record->version, __ATOMIC_RELAXED) == before && std::to_string (root) != name)
            ++mixed;
    }
    for (auto& thread : audioThreads)
        thread.join();
    BackgroundWriter::flush();
    BackgroundWriter::stop();

    EXPECT_EQ (mixed, 0);
    EXPECT_EQ (reader.scaleRoot(), updatesPerThread % 12);
    EXPECT_EQ (reader.scaleClass(), updatesPerThread % 7);
    EXPECT_EQ (reader.bpmTimes100(), updatesPerThread * 100);
    EXPECT_EQ (reader.chordRoot(), updatesPerThread % 1000);
    EXPECT_EQ (reader.chordName(), std::to_string (updatesPerThread % 1000));
    EXPECT_EQ (reader.version(), versionBefore + 2u * 3u * updatesPerThread);
    EXPECT_EQ (BackgroundWriter::droppedJobCount(), 0u);
}
