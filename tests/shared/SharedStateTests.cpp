#include "shared/SharedState.h"
#include "support/DebugOutputCapture.h"
#include "support/SharedRecordReader.h"

#include <gtest/gtest.h>

#ifndef _WIN32
 #include <fcntl.h>
 #include <sys/mman.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using testing_support::SharedRecordReader;

// Each test runs in its own process (ctest), so SharedState::instance() opens afresh.
namespace
{
std::string openAndCapture (void (*action)())
{
    testing_support::DebugOutputCapture capture;
    action();
    return capture.take();
}
} // namespace

TEST (SharedState, CreatesRecordAndCountsVersions)
{
    testing_support::removeSharedRecord();

    const auto output = openAndCapture ([] { SharedState::instance().setScale (2, 1); });
    EXPECT_NE (output.find ("[Kestrune SHM] Opening shared memory: 'OrvelleSharedState'\n"), std::string::npos);
    EXPECT_NE (output.find ("OpenFileMapping failed (err="), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Created shared memory (creator=true)\n"), std::string::npos);
    EXPECT_NE (output.find ("sizeof(SharedScaleData)=80\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Initialized shared data (version=0)\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setScale: root=2 scaleClass=1 version=1\n"), std::string::npos);

    SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    EXPECT_EQ (reader.version(), 1u);
    EXPECT_EQ (reader.scaleRoot(), 2);
    EXPECT_EQ (reader.scaleClass(), 1);
    EXPECT_EQ (reader.bpmTimes100(), 12000);
    for (size_t offset : { 16u, 20u, 22u, 54u, 60u, 79u })
        EXPECT_EQ (reader.raw()[offset], 0) << offset;

#ifndef _WIN32
    struct stat info {};
    const int fd = shm_open ("/OrvelleSharedState", O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    fstat (fd, &info);
    close (fd);
    EXPECT_EQ (info.st_size, 80);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif
}

TEST (SharedState, OpensExistingRecordAndWritesFields)
{
    // Another process left a record with version 41.
    testing_support::removeSharedRecord();
#ifdef _WIN32
    // The mapping lives while a handle to it is open: this one stands for the other process.
    const HANDLE otherProcessMapping = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 80, "OrvelleSharedState");
    ASSERT_NE (otherProcessMapping, nullptr);
    {
        auto* data = static_cast<SharedScaleData*> (MapViewOfFile (otherProcessMapping, FILE_MAP_ALL_ACCESS, 0, 0, 80));
        ASSERT_NE (data, nullptr);
        data->version = 41;
        data->bpmTimes100 = 5000;
        UnmapViewOfFile (data);
    }
#else
    {
        const int fd = shm_open ("/OrvelleSharedState", O_RDWR | O_CREAT, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (ftruncate (fd, 80), 0);
        auto* data = static_cast<SharedScaleData*> (mmap (nullptr, 80, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        data->version = 41;
        data->bpmTimes100 = 5000;
        munmap (data, 80);
        close (fd);
    }
#endif

    const auto output = openAndCapture ([] { SharedState::instance().setChord (9, 0x0A91); });
    EXPECT_NE (output.find ("[Kestrune SHM] Opened existing shared memory\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] Existing data, version=41\n"), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setChord: root=9 bitmask=0x0A91 version=42\n"), std::string::npos);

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
    EXPECT_EQ (reader.version(), 45u);

    state.setBpm (120.0f);
    EXPECT_EQ (reader.bpmTimes100(), 12000);
    state.setBpm ((float) 99.999);
    EXPECT_EQ (reader.bpmTimes100(), 9999);
    state.setBpm (1.0e30f);
    EXPECT_EQ (reader.bpmTimes100(), INT32_MAX);
    EXPECT_EQ (reader.version(), 48u);

    for (size_t offset = 54; offset < 56; ++offset)
        EXPECT_EQ (reader.raw()[offset], 0);
#ifdef _WIN32
    CloseHandle (otherProcessMapping);
#endif
}

TEST (SharedState, UnavailableMappingOnlyReportsOnDebugOutput)
{
    testing_support::removeSharedRecord();
#ifdef _WIN32
    // Another kind of object holding the name makes every open and create fail.
    const HANDLE nameTaken = CreateMutexA (nullptr, FALSE, "OrvelleSharedState");
    ASSERT_NE (nameTaken, nullptr);
#else
    // A folder where the shared memory object should be makes every open fail.
    ASSERT_EQ (mkdir ("/dev/shm/OrvelleSharedState", 0700), 0);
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
    rmdir ("/dev/shm/OrvelleSharedState");
#endif

    EXPECT_NE (output.find ("[Kestrune SHM] CreateFileMapping FAILED (err="), std::string::npos);
    EXPECT_EQ (SharedState::instance().data(), nullptr);

    const std::string nullScale = "[Kestrune SHM] setScale: mData is NULL!\n";
    const auto first = output.find (nullScale);
    ASSERT_NE (first, std::string::npos);
    EXPECT_NE (output.find (nullScale, first + 1), std::string::npos);
    EXPECT_NE (output.find ("[Kestrune SHM] setChord: mData is NULL!\n"), std::string::npos);
    EXPECT_EQ (output.find ("version="), std::string::npos);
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
