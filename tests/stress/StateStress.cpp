// Drives one processor from two threads for a bounded time, as a host and the page would:
// the audio thread runs blocks with moving parameters and triggers, the message thread
// sends chords, lists, nodes, settings and selections, opens and sends to devices, saves
// and restores. Built with ThreadSanitizer it proves the locking; in any build it
// reports how long the audio thread found the state lock taken.
//
//     processor_stress [seconds]      (default 20)

#include "processor/RecordingMidiDevices.h"
#include "support/TestEnvironment.h"
#include "processor/HostParameters.h"
#include "processor/OrvelleProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

using namespace kestrune;

namespace
{
using Clock = std::chrono::steady_clock;

// Converts a steady_clock interval to fractional microseconds; for example, 1500 ns gives 1.5.
double microsecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro> (to - from).count();
}

// Written only by the audio thread and read by main after the join, so it needs no lock.
struct AudioStats
{
    long blocks = 0;
    // One long hold that spans ten blocks adds ten here but only one entry to lockTakenMicros.
    long blocksFindingLockTaken = 0;
    // Covers the tryEnter probe and processBlock, not the 20 us sleep that follows.
    double longestBlockMicros = 0;
    // Each time the audio thread found the state lock taken: from the first block that
    // found it so to the next block that did not.
    std::vector<double> lockTakenMicros;
};

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t) (fraction * (double) values.size()))];
}

AudioStats runAudioThread (OrvelleProcessor& processor, const std::atomic<bool>& running)
{
    AudioStats stats;
    // One 2-channel, 64-sample buffer is reused for every block; only parameters and the lock
    // situation change between blocks.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // A fixed seed, 1 here and 2 on the message thread, repeats each thread's choices from run to
    // run; the interleaving of the two threads still varies.
    juce::Random random (1);

    juce::RangedAudioParameter* moving[] = {
        processor.parameters.getParameter (ParameterIds::scaleRoot),
        processor.parameters.getParameter (ParameterIds::scaleClass),
        processor.parameters.getParameter (ParameterIds::nextChord),
        processor.parameters.getParameter (ParameterIds::rndAdjacent),
        processor.parameters.getParameter (ParameterIds::rndPivot),
        processor.parameters.getParameter (ParameterIds::sketchpadNode),
    };

    // Set at the first block that finds the lock taken and cleared at the next block that finds it
    // free. A stretch still open when the loop stops is never recorded.
    std::optional<Clock::time_point> takenSince;
    while (running.load())
    {
        // Automation, as a host applies it on the audio thread.
        if (random.nextInt (4) == 0)
            moving[random.nextInt ((int) std::size (moving))]->setValue (random.nextFloat());

        const auto start = Clock::now();
        // The probe only samples whether another thread holds stateLock. It is released at once,
        // before processBlock runs, so it does not change what processBlock finds.
        const bool lockFree = processor.stateLock.tryEnter();
        if (lockFree)
            processor.stateLock.exit();

        if (! lockFree)
        {
            ++stats.blocksFindingLockTaken;
            if (! takenSince)
                takenSince = start;
        }
        else if (takenSince)
        {
            stats.lockTakenMicros.push_back (microsecondsBetween (*takenSince, start));
            takenSince.reset();
        }

        processor.processBlock (buffer, midi);
        // Keeps every block starting from an empty MIDI buffer, whatever processBlock put into it.
        midi.clear();
        stats.longestBlockMicros = std::max (stats.longestBlockMicros, microsecondsBetween (start, Clock::now()));
        ++stats.blocks;

        // Still hundreds of times a real block rate, but paced, so that what the blocks hand
        // to the background writer does not flood it and starve the message thread's steps.
        std::this_thread::sleep_for (std::chrono::microseconds (20));
    }
    return stats;
}

juce::String randomChordList (juce::Random& random)
{
    // nextInt (6) gives 0 to 5 chords; n = 0 yields "[]". Names run Ch0 to Ch7, and the two pitch
    // classes of a chord may be equal.
    juce::String json = "[";
    for (int i = 0, n = random.nextInt (6); i < n; ++i)
        json << (i > 0 ? "," : "") << "{\"name\":\"Ch" << random.nextInt (8) << "\",\"root\":" << random.nextInt (12)
             << ",\"pitchClasses\":[" << random.nextInt (12) << "," << random.nextInt (12) << "]}";
    return json + "]";
}

juce::String randomNodes (juce::Random& random)
{
    // Ids run n0 to n10, the same range that selectSketchpadNodeById draws from, so a selection
    // may name a node present in the current list or one left out of it.
    juce::String json = "[";
    for (int i = 0, n = random.nextInt (12); i < n; ++i)
        json << (i > 0 ? "," : "") << "{\"id\":\"n" << i << "\",\"scaleLabel\":\"S" << i << "\",\"chordLabel\":\"C\",\"root\":" << i << "}";
    return json + "]";
}

juce::String randomSettings (juce::Random& random)
{
    const char* ports[] = { "A", "B", "C", "gone" };
    // Ports include "gone", which no recording device has. Channels run from -1 to 16, taking in
    // -1 and 0, which lie outside MIDI's 1 to 16. Octaves go from 0 to 84 in steps of 12.
    juce::String json = "[";
    for (int i = 0, n = random.nextInt (5); i < n; ++i)
        json << (i > 0 ? "," : "") << "{\"type\":" << random.nextInt (7) << ",\"outputPortId\":\"" << ports[random.nextInt (4)]
             << "\",\"channel\":" << random.nextInt (18) - 1 << ",\"octave\":" << 12 * random.nextInt (8) << "}";
    return json + "]";
}

// One thing the page, the editor or the host does on the message thread.
void messageThreadStep (OrvelleProcessor& processor, RecordingMidi& midi, juce::Random& random, juce::MemoryBlock& lastSave,
                        std::atomic<long>& notifications)
{
    // nextInt (16) gives 0 to 15: cases 0 to 14 are one action each, and only 15 reaches default.
    switch (random.nextInt (16))
    {
        case 0: processor.setAvailableChords (randomChordList (random)); break;
        case 1: processor.setSketchpadNodes (randomNodes (random)); break;
        case 2: processor.selectSketchpadNodeById (random.nextBool() ? "n" + juce::String (random.nextInt (11)) : juce::String()); break;
        case 3: processor.setMidiOutputsSettings (randomSettings (random)); break;
        case 4: processor.setAvailableScales (R"(["c_diatonic","fs_harmonic_minor","octatonic_2"])"); break;
        case 5: processor.setAvailablePivotModulations (random.nextBool() ? "[]" : R"(["whole_tone_1","hexatonic_3"])"); break;
        case 6: processor.setCurrentChord ("Page" + juce::String (random.nextInt (4)), random.nextInt (12),
                                           (PitchClassMask) random.nextInt (4096), { 48 + random.nextInt (24), 60 });
                break;
        // lastSave starts empty, so case 8 can restore a block of size 0 before any save has
        // happened.
        case 7: processor.getStateInformation (lastSave); break;
        case 8: processor.setStateInformation (lastSave.getData(), (int) lastSave.getSize()); break;
        case 9: processor.storeNextChordSettings ("{\"n\":" + juce::String (random.nextInt (100)) + "}");
                processor.storeTablature ("tab" + juce::String (random.nextInt (100)));
                break;
        case 10: processor.openMidiOutput (random.nextBool() ? "A" : "B"); break;
        case 11: processor.sendToMidiOutput ("A", juce::MidiMessage (0x90, random.nextInt (128), 100)); break;
        case 12: processor.sendScaleAwarenessMidi ("g_diatonic"); break;
        case 13:
            processor.getCurrentChordName();
            processor.getOutputConfigCount();
            processor.getOpenMidiOutputIds();
            processor.parameters.getParameter (ParameterIds::sketchpadNode)->getCurrentValueAsText();
            break;
        case 14:
            if (random.nextBool())
                processor.clearNotificationCallbacks();
            else
                processor.setNotificationCallbacks ([&] (const juce::String&) { ++notifications; },
                                                    [&] (const juce::String&) { ++notifications; },
                                                    [&] (int, const juce::String&) { ++notifications; });
            break;
        default:
            // Flips whether device B will open, so case 10's opens of B meet both outcomes.
            midi.setOpens ("B", random.nextBool());
            break;
    }
}
} // namespace

int main (int argc, char** argv)
{
    // atof gives 0 for text that is not a number, so such a run ends at once.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;

    auto midi = std::make_shared<RecordingMidi>();
    midi->addDevice ("A", "Synth A");
    midi->addDevice ("B", "Synth B", false);
    midi->addDevice ("C", "Synth C");
    OrvelleProcessor processor (midi->makeDevices());
    processor.openMidiOutput ("C");

    std::atomic<bool> running { true };
    std::atomic<long> notifications { 0 };
    AudioStats audio;
    // audio is assigned inside the thread and read only after join, which orders the two.
    std::thread audioThread ([&] { audio = runAudioThread (processor, running); });

    juce::Random random (2);
    juce::MemoryBlock lastSave;
    long steps = 0;
    const auto end = Clock::now() + std::chrono::duration<double> (seconds);
    while (Clock::now() < end)
    {
        messageThreadStep (processor, *midi, random, lastSave, notifications);
        // Clears the recorded sends every 256 steps, so the recording does not grow for the whole
        // run.
        if (++steps % 256 == 0)
            midi->clearSends();
    }

    // The audio thread is stopped and joined before the callbacks are cleared, so no block runs
    // while they change.
    running = false;
    audioThread.join();
    // The callbacks hold a reference to notifications, which is declared after processor and so
    // destroyed before it. Clearing them here keeps the processor from holding that reference past
    // this point.
    processor.clearNotificationCallbacks();

    std::printf ("processor_stress: %.1f s, %ld audio blocks, %ld message-thread steps, %ld notifications\n", seconds,
                 audio.blocks, steps, notifications.load());
    std::printf ("  blocks that found stateLock taken (steps deferred): %ld\n", audio.blocksFindingLockTaken);
    const auto& taken = audio.lockTakenMicros;
    std::printf ("  times the audio thread found stateLock taken: %zu; how long it stayed taken (us): median %.1f, "
                 "99%% %.1f, 99.9%% %.1f, longest %.0f\n",
                 taken.size(), percentile (taken, 0.5), percentile (taken, 0.99), percentile (taken, 0.999), percentile (taken, 1.0));
    std::printf ("  longest processBlock: %.0f us\n", audio.longestBlockMicros);
    return 0;
}
