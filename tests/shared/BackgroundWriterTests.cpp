#include "shared/BackgroundWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
 #include "support/ProcessInfo.h"

 #include <unistd.h>
#endif

using namespace kestrune;

namespace
{
struct Counts
{
    std::atomic<std::uint64_t> ran { 0 };
    std::atomic<std::uint64_t> wrongPayloads { 0 };
};

// Every word of the payload is 1 or 2, the queue's own marks for a finished job and for
// padding: once the ring has gone round, such bytes lie where later headers begin.
void checkPayload (void* context, const void* payload, std::size_t size)
{
    auto& counts = *static_cast<Counts*> (context);
    const auto* words = static_cast<const std::uint32_t*> (payload);
    for (std::size_t i = 0; i < size / sizeof (std::uint32_t); ++i)
        if (words[i] != 1 + (i % 2))
            ++counts.wrongPayloads;
    ++counts.ran;
}
} // namespace

// Producers on audio threads fill the ring round and round with payloads that look like
// headers, while the background thread drains it: every accepted job runs once, with its
// own payload, and nothing else runs.
TEST (BackgroundWriter, PayloadBytesLeftInTheRingAreNeverTakenForJobs)
{
    BackgroundWriter::start();
    Counts counts;
    std::atomic<std::uint64_t> accepted { 0 };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);

    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back ([&, p]
        {
            const BackgroundWriter::ScopedAudioThread audioThread;
            std::vector<std::uint32_t> payload (16 * 1024);
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = (std::uint32_t) (1 + i % 2);

            for (std::size_t n = (std::size_t) p; std::chrono::steady_clock::now() < until; ++n)
            {
                const auto words = 1 + (n * 7919) % payload.size(); // sizes that do not repeat the ring's layout
                if (BackgroundWriter::run (checkPayload, &counts, payload.data(), words * sizeof (std::uint32_t),
                                           BackgroundWriter::JobKind::line))
                    ++accepted;
            }
        });

    for (auto& producer : producers)
        producer.join();
    BackgroundWriter::flush();
    BackgroundWriter::stop();

    EXPECT_EQ (counts.ran.load(), accepted.load());
    EXPECT_EQ (counts.wrongPayloads.load(), 0u);
    EXPECT_GT (accepted.load(), 1000u) << "the ring went round several times";
}

namespace
{
struct Written
{
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;

    static void job (void* context, const void*, std::size_t)
    {
        auto& written = *static_cast<Written*> (context);
        {
            const std::lock_guard<std::mutex> lock (written.mutex);
            written.done = true;
        }
        written.signal.notify_all();
    }

    bool waitFor (std::chrono::seconds deadline)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return signal.wait_for (lock, deadline, [this] { return done; });
    }
};
} // namespace

// The background thread starts as if audio had paused: the first block's job is still
// written by it, without a flush.
TEST (BackgroundWriter, WritesTheFirstAudioThreadJobAfterAPause)
{
    BackgroundWriter::start();
    Written written;
    std::thread ([&]
    {
        const BackgroundWriter::ScopedAudioThread audioThread;
        EXPECT_TRUE (BackgroundWriter::run (Written::job, &written, BackgroundWriter::JobKind::midiMessage));
    }).join();

    EXPECT_TRUE (written.waitFor (std::chrono::seconds (30)));
    BackgroundWriter::stop();
}

#ifndef _WIN32
// Without an audio thread the background thread has nobody to poll for: at 5 ms it would
// wake 400 times in two seconds, paused it wakes 40 times.
TEST (BackgroundWriter, SleepsWhileNoAudioThreadRuns)
{
    const int self = (int) getpid();
    BackgroundWriter::start();
    const int writer = testing_support::threadNamed (self, "kestrune-writer");
    ASSERT_NE (writer, -1) << "start() makes the background thread";

    const auto wakeUpsBefore = testing_support::wakeUpsOfThread (self, writer);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto wakeUps = testing_support::wakeUpsOfThread (self, writer) - wakeUpsBefore;
    BackgroundWriter::stop();

    std::cout << "[ measure ] background thread without audio: " << wakeUps << " wake-ups in 2 s" << std::endl;
    EXPECT_LT (wakeUps, 120);
}
#endif
