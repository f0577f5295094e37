// How soon a note change that an audio block queues for a hardware MIDI output leaves, while
// the host plays: blocks arrive every 10 ms in real time, as from an audio device, nothing
// moves for more than a second at a time, and then a "Next Chord" pulse queues a note change.
// Measured from the end of the block that queued it to its send.
//
// The figures are printed; KESTRUNE_SEND_LATENCY_PULSES=<n> takes more pulses for a
// measurement (about 1.3 s each). Linux only: the writer's wake-ups are read from /proc, and
// Windows' timers tick at its own resolution.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "support/ProcessInfo.h"

#include <unistd.h>

using namespace kestrune;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto blockPeriod = std::chrono::milliseconds (10);

// Runs one block when its time has come; returns when it ended. A block that is late starts
// at once, and the next keeps the period from there.
struct RealTimeBlocks
{
    explicit RealTimeBlocks (OrvelleProcessor& processorToUse) : processor (processorToUse) {}

    Clock::time_point next()
    {
        std::this_thread::sleep_until (due);
        const auto start = Clock::now();
        due = std::max (due, start - blockPeriod) + blockPeriod;
        runBlock (processor, 480);
        return Clock::now();
    }

    OrvelleProcessor& processor;
    Clock::time_point due = Clock::now();
};

// The time a thread of this process has run so far, in ns (the scheduler's own account).
long long runTimeOfThread (int pid, int thread)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/task/" + std::to_string (thread) + "/schedstat");
    long long nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds;
}

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    const auto rank = (std::size_t) std::ceil (fraction * (double) values.size());
    return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
}
} // namespace

TEST (HardwareSendLatency, ANoteChangeLeavesSoonAfterItsBlockWhileSteadyBlocksRun)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":3,"outputPortId":"A"}])");
    // Each next chord has another root than the one sounding (0 at first).
    processor.setAvailableChords (R"([{"name":"D","root":2,"pitchClasses":[2,6,9]},{"name":"E","root":4,"pitchClasses":[4,8,11]},
                                      {"name":"F#","root":6,"pitchClasses":[6,10,1]}])");
    runBlock (processor); // takes over the host's scale
    fixture.midi->clearSends();

    const char* requested = std::getenv ("KESTRUNE_SEND_LATENCY_PULSES");
    const int pulses = requested != nullptr && std::atoi (requested) > 0 ? std::atoi (requested) : 8;

    // More than a second of steady blocks before each pulse, a varying number of them so
    // that the pulses fall at every phase of the writer's wake-ups.
    std::mt19937 random (22);
    constexpr int stretch = 130;
    constexpr int watchedFrom = 105; // over a second after the last block that changed anything

    const int self = (int) getpid();
    const int writer = testing_support::threadNamed (self, "kestrune-writer");
    ASSERT_NE (writer, -1);
    long long steadyWakeUps = 0, steadyRunTime = 0;
    Clock::duration watched {};

    RealTimeBlocks blocks (processor);
    std::vector<double> latenciesMs;
    for (int pulse = 0; pulse < pulses; ++pulse)
    {
        const int steadyBlocks = stretch + (int) (random() % 20);
        for (int block = 0; block < steadyBlocks; ++block)
        {
            if (block == watchedFrom)
            {
                steadyWakeUps -= testing_support::wakeUpsOfThread (self, writer);
                steadyRunTime -= runTimeOfThread (self, writer);
                watched -= Clock::now().time_since_epoch();
            }
            blocks.next();
        }
        steadyWakeUps += testing_support::wakeUpsOfThread (self, writer);
        steadyRunTime += runTimeOfThread (self, writer);
        watched += Clock::now().time_since_epoch();

        const auto sentBefore = fixture.midi->sendsSoFar().size();
        setTrigger (processor, ParameterIds::nextChord, true);
        const auto queuedAt = blocks.next();
        setTrigger (processor, ParameterIds::nextChord, false);

        // The send is looked for once later blocks have run for a while; a send whose block
        // had not yet returned counts as 0.
        for (int block = 0; block < 10; ++block)
            blocks.next();
        const auto sends = fixture.midi->sendsSoFar();
        ASSERT_GT (sends.size(), sentBefore) << "pulse " << pulse << " sent nothing within 100 ms";
        const auto latency = std::max (Clock::duration::zero(), sends[sentBefore].at - queuedAt);
        latenciesMs.push_back (std::chrono::duration<double, std::milli> (latency).count());
    }

    const auto within10Ms = std::count_if (latenciesMs.begin(), latenciesMs.end(), [] (double ms) { return ms <= 10.0; });
    std::cout << "[ measure ] hardware note change, end of its block to send, " << pulses << " pulses: p50 "
              << percentile (latenciesMs, 0.5) << " ms, p99 " << percentile (latenciesMs, 0.99) << " ms, max "
              << percentile (latenciesMs, 1.0) << " ms; " << within10Ms << " within 10 ms" << std::endl;

    // Waiting out a slow poll of 50 ms, a fifth of the sends would leave within 10 ms.
    EXPECT_GE (within10Ms * 4, (long) latenciesMs.size() * 3);

    // While steady blocks run, the writer looks at its queue every few milliseconds (some
    // 200 times a second), not at its pace for a pause (20 times a second).
    const auto seconds = std::chrono::duration<double> (watched).count();
    std::cout << "[ measure ] writer while steady blocks ran: " << (double) steadyWakeUps / seconds << " wake-ups and "
              << (double) steadyRunTime / 1000.0 / seconds << " µs of CPU a second" << std::endl;
    EXPECT_GT ((double) steadyWakeUps, 75.0 * seconds);
}
#endif
