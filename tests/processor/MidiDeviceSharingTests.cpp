// Several instances of the plug-in in one process share its MIDI devices: they save and
// restore on threads of their own while an editor lists the ports, as VST3 hosts do. The
// system's devices (JUCE's ALSA client on Linux, one per process) are freed under a thread
// that reaches them beside another; run under ASan and TSan.
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kestrune;

namespace
{
// A state that names an output and routes to it: restoring it lists the devices and opens it.
juce::MemoryBlock stateWithOutput (const juce::String& identifier, const juce::String& name)
{
    juce::ValueTree tree ("OrvelleState");
    tree.setProperty ("midiOutputCount", 1, nullptr);
    tree.setProperty ("midiOutput0", identifier, nullptr);
    tree.setProperty ("midiDeviceMapCount", 1, nullptr);
    tree.setProperty ("midiDeviceId0", identifier, nullptr);
    tree.setProperty ("midiDeviceName0", name, nullptr);
    tree.setProperty ("midiOutputsSettings", R"([{"type":3,"outputPortId":")" + identifier + R"(","channel":1,"octave":48}])",
                      nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Starts the threads together, so that their calls meet.
class StartingLine
{
public:
    explicit StartingLine (int threadsToWaitFor) : threads (threadsToWaitFor) {}

    void arrive()
    {
        ++arrived;
        while (arrived.load() < threads)
            std::this_thread::yield();
    }

private:
    const int threads;
    std::atomic<int> arrived { 0 };
};

// Instances save (and now and then restore) on threads of their own while the first one's
// editor lists the ports and opens each listed one, and a short-lived instance restores an
// open output and closes it; all until the savers are done.
struct SaveStorm
{
    int instances = 4;
    int rounds = 150;
    std::function<std::shared_ptr<MidiDevices>()> makeDevices;
    juce::MemoryBlock restorable;

    int emptySaves = 0;
    int listings = 0;

    void run()
    {
        std::vector<std::unique_ptr<OrvelleProcessor>> processors;
        for (int i = 0; i < instances; ++i)
            processors.push_back (std::make_unique<OrvelleProcessor> (makeDevices()));

        StartingLine start (instances + 1);
        std::atomic<int> saversLeft { instances };
        std::atomic<int> empty { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < instances; ++i)
        {
            threads.emplace_back ([&, i]
            {
                auto& processor = *processors[(size_t) i];
                start.arrive();
                for (int round = 0; round < rounds; ++round)
                {
                    juce::MemoryBlock block;
                    processor.getStateInformation (block);
                    if (block.isEmpty())
                        ++empty;
                    if (round % 8 == 0)
                        processor.setStateInformation (restorable.getData(), (int) restorable.getSize());
                }
                --saversLeft;
            });
        }

        threads.emplace_back ([&]
        {
            start.arrive();
            while (saversLeft.load() > 0)
            {
                for (const auto& device : processors[0]->midiDevices->getAvailableDevices())
                    processors[0]->openMidiOutput (device.identifier);
                ++listings;

                OrvelleProcessor passing (makeDevices());
                passing.setStateInformation (restorable.getData(), (int) restorable.getSize());
                passing.sendToMidiOutput (passing.getOpenMidiOutputIds()[0], juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
            }
        });

        for (auto& thread : threads)
            thread.join();

        emptySaves = empty.load();
    }
};
} // namespace

TEST (MidiDeviceSharing, NoTwoThreadsCallIntoTheDevicesAtOnce)
{
    auto midi = std::make_shared<RecordingMidi>();
    midi->addDevice ("A", "Synth A");
    midi->addDevice ("B", "Synth B");
    midi->setCallsLinger (true);

    SaveStorm storm;
    storm.rounds = 40;
    storm.makeDevices = [midi] { return midi->makeDevices(); };
    storm.restorable = stateWithOutput ("A", "Synth A");
    storm.run();

    EXPECT_EQ (storm.emptySaves, 0);
    EXPECT_GT (storm.listings, 0);
    EXPECT_GT (midi->openAttempts ("A"), 1);
    EXPECT_EQ (midi->mostCallsAtOnce(), 1);
}

#if JUCE_LINUX
TEST (MidiDeviceSharing, TheSystemsDevicesUnderInstancesSavingOnTheirOwnThreadsWhileAnEditorListsPorts)
{
    SaveStorm storm;
    storm.makeDevices = [] { return createSystemMidiDevices(); };
    storm.restorable = stateWithOutput ("14-0", "Midi Through Port-0");
    storm.run();

    EXPECT_EQ (storm.emptySaves, 0);
    EXPECT_GT (storm.listings, 0);
}
#endif
