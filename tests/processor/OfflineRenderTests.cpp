// An offline render runs blocks as fast as the host can, far faster than the background
// writer writes what they hand over.
#include "ProcessorTestSupport.h"
#include "shared/BackgroundWriter.h"
#include "support/SharedRecordReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>

namespace
{
// A job that keeps the background writer busy until released: a writer that cannot keep up.
struct HeldWriter
{
    std::mutex mutex;
    std::condition_variable signal;
    bool holding = false, released = false;

    static void hold (void* context, const void*, std::size_t)
    {
        auto& self = *static_cast<HeldWriter*> (context);
        std::unique_lock<std::mutex> lock (self.mutex);
        self.holding = true;
        self.signal.notify_all();
        self.signal.wait (lock, [&] { return self.released; });
    }

    HeldWriter()
    {
        {
            const BackgroundWriter::ScopedAudioThread audioThread;
            BackgroundWriter::run (hold, this, BackgroundWriter::JobKind::line);
        }
        std::unique_lock<std::mutex> lock (mutex);
        signal.wait (lock, [&] { return holding; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        signal.notify_all();
    }
};
} // namespace

// 64-sample blocks with a scale change in each while the writer is held: the queue fills
// with their lines. The record still ends on the last scale, having counted every update,
// and every note change for the device arrives, so it ends on the last root's note alone.
TEST (OfflineRender, ScaleChangesFasterThanTheWriterEndOnTheLastScale)
{
    testing_support::processScratchFolder();
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":"current_scale_root","outputPortId":"A","channel":0,"octave":48}])");
    processor.prepareToPlay (48000.0, 64);
    runBlock (processor, 64); // the first block's own scale change
    BackgroundWriter::flush();
    fixture.midi->clearSends();

    const testing_support::SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    const auto versionBefore = reader.version();
    const DiagLogCapture log;

    // Every block moves the root: through 1..10, 0 and round again, and to 11 in the last.
    constexpr int blocks = 12000;
    {
        HeldWriter writer;
        for (int block = 0; block < blocks; ++block)
        {
            setChoiceIndex (processor, ParameterIds::scaleRoot, block == blocks - 1 ? 11 : (block + 1) % 11);
            setChoiceIndex (processor, ParameterIds::scaleClass, 1 + block % 5);
            runBlock (processor, 64);
        }
        writer.release();
        BackgroundWriter::flush();
    }

    std::cout << "last root in the record: " << reader.scaleRoot() << " (the render's last: 11)" << std::endl;
    EXPECT_EQ (reader.scaleRoot(), 11);
    EXPECT_EQ (reader.scaleClass(), 1 + (blocks - 1) % 5);
    EXPECT_EQ (reader.version(), versionBefore + 2 * blocks);

    const auto drops = log.linesStartingWith ("[Kestrune] audio-thread queue full");
    for (const auto& line : drops)
        std::cout << line << std::endl;
    ASSERT_FALSE (drops.isEmpty()) << "the writer was meant to fall behind";
    for (const auto& line : drops)
        EXPECT_TRUE (line.endsWith (" 0 MIDI messages, 0 shared-record updates")) << line;

    std::set<int> sounding;
    const auto sends = fixture.midi->messagesTo ("A");
    for (const auto& bytes : sends)
    {
        if ((bytes[0] & 0xf0) == 0x90)
            sounding.insert (bytes[1]);
        else
            sounding.erase (bytes[1]);
    }
    EXPECT_EQ (sounding, std::set<int> { 48 + 11 });
    EXPECT_EQ (sends.size(), (std::size_t) blocks * 2);
}
