/*
 * Drives OrvelleProcessor's processBlock at 48 kHz in 64-sample blocks and checks the MIDI it
 * leaves in each block's buffer. A block that notices a scale change, a trigger's rising edge or a
 * host sketchpad choice acts on it and queues announcement notes. Those notes come out at sample 0
 * of the next block that has samples. The shared record and the diagnostic log are checked
 * alongside. StateHeldElsewhere holds the processor's stateLock on another thread, to show that
 * blocks skip their steps while it is taken and catch up afterwards.
 */
#include "processor/OrvelleProcessor.h"
#include "support/SharedRecordReader.h"
#include "support/DiagLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kestrune;

namespace
{
// One MIDI message as the tests compare it: channel, note number, velocity and sample position in
// the block.
struct Note
{
    int channel, number, velocity, sample;
    bool operator== (const Note& other) const
    {
        return channel == other.channel && number == other.number && velocity == other.velocity && sample == other.sample;
    }
};

// Lets gtest print notes when a comparison fails.
std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{ch" << n.channel << " n" << n.number << " v" << n.velocity << " @" << n.sample << "}";
}

struct ProcessBlockFixture : testing::Test
{
    void SetUp() override
    {
        testing_support::processScratchFolder();
        // Preparing here gives every test the same rate and block size, and runBlock's default of
        // 64 samples matches it.
        processor.prepareToPlay (48000.0, 64);
    }

    // Runs one block and returns the MIDI it put out.
    std::vector<Note> runBlock (int numSamples = 64, juce::MidiBuffer incoming = {})
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        audio.clear();
        // processBlock reads incoming MIDI and writes its output into the same buffer. The notes
        // read back therefore include events passed through as well as queued ones.
        processor.processBlock (audio, incoming);

        std::vector<Note> notes;
        for (const auto metadata : incoming)
        {
            const auto message = metadata.getMessage();
            notes.push_back ({ message.getChannel(), message.getNoteNumber(), message.getVelocity(), metadata.samplePosition });
        }
        return notes;
    }

    void setChoice (const char* id, int index)
    {
        // Assigning through the parameter objects acts like a change from the host, so
        // processBlock sees the value on its next run.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        *choice = index;
    }

    void setSwitch (const char* id, bool on)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (id));
        *parameter = on;
    }

    OrvelleProcessor processor;
};

// The velocity every announcement note carries in these expectations.
constexpr int fullVelocity = 127;

// Another thread (the page's, say) holds the processor's state while the object lives.
class StateHeldElsewhere
{
public:
    explicit StateHeldElsewhere (juce::CriticalSection& stateLock)
        : holder ([this, &stateLock]
        {
            // The holder thread takes stateLock first and only then reports holding, so the lock
            // is surely held once the constructor returns. It keeps the lock until released.
            const juce::ScopedLock held (stateLock);
            std::unique_lock<std::mutex> lock (mutex);
            holding = true;
            signal.notify_all();
            signal.wait (lock, [this] { return released; });
        })
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Waiting here keeps the test from running a block before the other thread owns the lock.
        signal.wait (lock, [this] { return holding; });
    }

    ~StateHeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        signal.notify_all();
        // Joining lets the thread leave its ScopedLock, so the lock is free once the object is
        // gone.
        holder.join();
    }

private:
    std::mutex mutex;
    std::condition_variable signal;
    bool holding = false, released = false;
    // Declared last, so the mutex, condition variable and flags exist before the thread starts
    // using them.
    std::thread holder;
};
} // namespace

TEST_F (ProcessBlockFixture, FirstBlockIsAScaleChangeAnnouncedInTheNextBlock)
{
    // The processor opened the record when it was made, before any block.
    const testing_support::SharedRecordReader reader;
    ASSERT_TRUE (reader.isMapped());
    // The version is kept as a baseline so that only this test's updates are counted.
    const auto versionBefore = reader.version();

    EXPECT_TRUE (runBlock().empty());
    // The first block found the scale changing from none (-1) to root 0, Diatonic. Its notes come
    // out here: root 0 on channel 1 and class code 0 on channel 2.
    EXPECT_EQ (runBlock(), (std::vector<Note> { { 1, 0, fullVelocity, 0 }, { 2, 0, fullVelocity, 0 } }));
    EXPECT_TRUE (runBlock().empty());

    // The background writer writes the record, so it is flushed before reading.
    BackgroundWriter::flush();
    EXPECT_EQ (reader.version(), versionBefore + 2); // one update, odd while it is written
    EXPECT_EQ (reader.scaleRoot(), 0);
    EXPECT_EQ (reader.scaleClass(), 1);

    const auto texts = testing_support::readDiagLogTexts();
    // The log holds the session banner and then one scale-change trace. With no routes, the
    // generation stops at NO CONFIGS.
    EXPECT_EQ (texts.joinIntoString ("\n").trimEnd(),
               juce::String::repeatedString ("=", 40) + "\nPLUGIN INSTANCE CREATED - NEW SESSION\n"
                   + juce::String::repeatedString ("=", 40)
                   + "\n[E] processBlock SCALE CHANGE: oldRoot=-1 newRoot=0 oldClass=-1 newClass=1 -> calling generateMidiForAllOutputs()"
                   + "\n[B] generateMidiForAllOutputs() ENTER call #1 SCALE=Diatonic root=0 | CHORD= chordRoot=0 voicing.size()=0 bitmask=0x0"
                   + "\n[B] generateMidiForAllOutputs: NO CONFIGS - returning");
    EXPECT_EQ (processor.currentScaleClassName, "Diatonic");
    EXPECT_EQ (processor.lastRoot, 0);
    EXPECT_EQ (processor.lastClass, 1);
}

TEST_F (ProcessBlockFixture, ScaleChangesQueueRootAndClassCode)
{
    struct Case { int root, cls; std::vector<Note> expected; };
    // Each row sets a root and a class, lets one block notice the change, then checks the next
    // block's notes. Hexatonic sends only the root; the others add a class code on channel 2.
    const Case cases[] = {
        { 5, 5, { { 1, 5, fullVelocity, 0 } } },                              // Hexatonic: root only
        { 7, 0, { { 1, 7, fullVelocity, 0 }, { 2, 19, fullVelocity, 0 } } },  // Acoustic
        { 11, 4, { { 1, 11, fullVelocity, 0 }, { 2, 9, fullVelocity, 0 } } }, // Octatonic
    };
    for (auto& c : cases)
    {
        setChoice ("scaleRoot", c.root);
        setChoice ("scaleClass", c.cls);
        runBlock();
        EXPECT_EQ (runBlock(), c.expected) << c.root << "/" << c.cls;
        EXPECT_EQ (processor.lastRoot, c.root);
        EXPECT_EQ (processor.lastClass, c.cls);
    }
}

TEST_F (ProcessBlockFixture, RestoredMatchingScaleIsNoChange)
{
    // These match the parameter defaults, so the first block sees no change, queues nothing and
    // leaves lastRoot at -1.
    processor.currentScaleRoot = 0;
    processor.currentScaleClassName = "Diatonic";
    runBlock();
    EXPECT_TRUE (runBlock().empty());
    EXPECT_EQ (processor.lastRoot, -1);
}

TEST_F (ProcessBlockFixture, TriggersActOnRisingEdgesOnly)
{
    // Two blocks first carry away the opening scale announcement.
    runBlock();
    runBlock();

    juce::StringArray chosen;
    processor.setNotificationCallbacks ({}, [&] (const juce::String& id) { chosen.add (id); }, {});
    // Each list has one id, so each choice is known in advance.
    processor.adjacentScaleIds = { "d_diatonic" };
    processor.pivotScaleIds = { "hexatonic_2" };

    setSwitch ("rndAdjacent", true);
    setSwitch ("rndPivot", true);
    runBlock();
    // One block sees both edges, and the adjacent choice is reported before the pivot one.
    EXPECT_EQ (chosen, juce::StringArray ({ "d_diatonic", "hexatonic_2" }));
    // The next block announces both chosen scales in that order: d_diatonic as root 2 with class
    // code 0, then hexatonic_2 as root 1 alone.
    EXPECT_EQ (runBlock(), (std::vector<Note> { { 1, 2, fullVelocity, 0 }, { 2, 0, fullVelocity, 0 }, { 1, 1, fullVelocity, 0 } }));

    // Held on: nothing more; off for one block, then on again: fires again.
    runBlock();
    EXPECT_EQ (chosen.size(), 2);
    setSwitch ("rndAdjacent", false);
    runBlock();
    setSwitch ("rndAdjacent", true);
    runBlock();
    EXPECT_EQ (chosen.size(), 3);

    // A rising edge on an empty list is consumed: filling the list later does not fire it.
    setSwitch ("rndPivot", false);
    runBlock();
    processor.pivotScaleIds.clear();
    setSwitch ("rndPivot", true);
    runBlock();
    processor.pivotScaleIds = { "c_acoustic" };
    runBlock();
    EXPECT_EQ (chosen.size(), 3);
    EXPECT_TRUE (runBlock().empty());

    // The choice itself leaves the scale alone.
    EXPECT_EQ (processor.currentScaleRoot, 0);
    EXPECT_EQ (processor.currentScaleClassName, "Diatonic");
}

// A pulse that no block sees on still fires once: one whose blocks skip their steps because
// another thread holds the state, and several between two blocks (as a host's flushes and
// queued points set them).
TEST_F (ProcessBlockFixture, EveryRisingEdgeFiresOnceThoughNoBlockSawTheTriggerOn)
{
    runBlock();
    int nextChords = 0;
    juce::StringArray chosen;
    processor.setNotificationCallbacks ([&] (const juce::String&) { ++nextChords; },
                                        [&] (const juce::String& id) { chosen.add (id); }, {});
    // Gives the nextChord trigger a chord list to act on.
    processor.setAvailableChords (R"([{"name":"D","root":2,"pitchClasses":[2,6,9]},{"name":"E","root":4,"pitchClasses":[4,8,11]}])");
    processor.adjacentScaleIds = { "d_diatonic" };
    processor.pivotScaleIds = { "hexatonic_2" };

    for (int pulse = 0; pulse < 20; ++pulse)
    {
        const int before = nextChords;
        {
            // While the lock is held, the switch goes on and off across two blocks that both skip
            // their steps.
            const StateHeldElsewhere held (processor.stateLock);
            setSwitch ("nextChord", true);
            runBlock();
            setSwitch ("nextChord", false);
            runBlock();
            ASSERT_EQ (nextChords, before) << "a block ran its steps while the state was held";
        }
        // The first block after the lock is released catches up on the pulse.
        runBlock();
    }
    EXPECT_EQ (nextChords, 20);

    // Ten pulses of each trigger between two blocks fire ten times each, over the next blocks.
    for (int pulse = 0; pulse < 10; ++pulse)
        for (auto* id : { "nextChord", "rndAdjacent", "rndPivot" })
        {
            setSwitch (id, true);
            setSwitch (id, false);
        }
    // Pulses queued between blocks are taken up over the following blocks. Ten blocks bring the
    // totals to 20 + 10 chord steps and 10 + 10 scale choices.
    for (int block = 0; block < 10; ++block)
        runBlock();
    EXPECT_EQ (nextChords, 30);
    EXPECT_EQ (chosen.size(), 20);
}

TEST_F (ProcessBlockFixture, HostSketchpadSelectionIsAnnouncedUnlessThePageMadeIt)
{
    std::vector<std::pair<int, juce::String>> announced;
    processor.setNotificationCallbacks ({}, {}, [&] (int k, const juce::String& id) { announced.push_back ({ k, id }); });
    for (auto id : { "a", "b", "c" })
    {
        SketchpadNode node;
        node.id = id;
        processor.sketchpadNodes.add (node);
    }

    // With nodes a, b and c, index 3 names node c. Index 5 lies past the list and is not
    // announced, but it still becomes lastSketchpadIndex.
    setChoice ("sketchpadNode", 3);
    runBlock();
    setChoice ("sketchpadNode", 5);
    runBlock();
    EXPECT_EQ (processor.lastSketchpadIndex, 5);
    setChoice ("sketchpadNode", 3);
    // Going back to 3 differs from the remembered 5, so it is announced again.
    runBlock();
    ASSERT_EQ (announced.size(), 2u);
    EXPECT_EQ (announced[0], (std::pair<int, juce::String> { 3, "c" }));
    EXPECT_EQ (announced[1], (std::pair<int, juce::String> { 3, "c" }));

    // A selection the page made: the echo is suppressed for that block and forgotten after.
    processor.lastSketchpadIndex = 1;
    processor.suppressSketchpadEcho = true;
    // The block clears the flag, so it silences only one echo.
    setChoice ("sketchpadNode", 1);
    runBlock();
    EXPECT_FALSE (processor.suppressSketchpadEcho);
    runBlock();
    EXPECT_EQ (announced.size(), 2u);

    // Cleared callbacks are no longer called.
    processor.clearNotificationCallbacks();
    setChoice ("sketchpadNode", 2);
    runBlock();
    EXPECT_EQ (announced.size(), 2u);
}

TEST_F (ProcessBlockFixture, ZeroSampleBlockLeavesTheNotesForTheNextBlock)
{
    // The first block announces the scale at the start of the next block with room.
    runBlock();
    // The zero-sample block holds the announcement back, and it comes out in the next 64-sample
    // block.
    EXPECT_TRUE (runBlock (0).empty());
    EXPECT_EQ (runBlock().size(), 2u);
    EXPECT_TRUE (runBlock().empty());

    // The notes wait through blocks of no samples; incoming MIDI passes meanwhile.
    processor.sendScaleAwarenessMidi ("e_harmonic_minor");
    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 10), 0);
    EXPECT_EQ (runBlock (0, incoming), (std::vector<Note> { { 5, 60, 10, 0 } }));
    EXPECT_TRUE (runBlock (0).empty());
    EXPECT_EQ (runBlock(), (std::vector<Note> { { 1, 4, fullVelocity, 0 }, { 2, 13, fullVelocity, 0 } }));
    EXPECT_TRUE (runBlock().empty());
}

TEST_F (ProcessBlockFixture, AudioAndIncomingMidiPassThrough)
{
    juce::AudioBuffer<float> audio (2, 32);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            audio.setSample (ch, i, (float) (ch * 100 + i) * 0.001f);
    juce::AudioBuffer<float> original (audio);

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::controllerEvent (3, 7, 99), 0);
    incoming.addEvent (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 10), 12);
    // This first call notices the opening scale change. The audio must come out untouched, and the
    // two incoming events must stay two.
    processor.processBlock (audio, incoming);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (audio.getSample (ch, i), original.getSample (ch, i));
    EXPECT_EQ (incoming.getNumEvents(), 2);

    // The queued notes land after incoming events at sample 0.
    incoming.clear();
    incoming.addEvent (juce::MidiMessage::controllerEvent (3, 7, 99), 0);
    // This second call adds the two queued notes after the incoming controller, making three
    // events.
    processor.processBlock (audio, incoming);
    auto it = incoming.begin();
    EXPECT_TRUE ((*it).getMessage().isController());
    EXPECT_EQ (incoming.getNumEvents(), 3);
}

TEST_F (ProcessBlockFixture, OnlyStereoInAndOutIsSupported)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };
    // Only a stereo input with a stereo output is accepted. Mono on either side, a disabled input
    // or a 5.1 input is refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },  { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },   { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false },
    };
    for (auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported);
    }
    // The processor also reports its name, accepts and produces MIDI, and does not count as a
    // MIDI-only effect.
    EXPECT_EQ (processor.getName(), "Kestrune-Beta-1.1.4");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
}
