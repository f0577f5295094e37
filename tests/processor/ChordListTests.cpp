/*
 * Tests how a chord list given as JSON text is read into entries and then stepped through. Each
 * "nextChord" step picks the entry at a counter modulo the list length, sets it as the current
 * chord with an empty voicing, and passes its name to the notification callback the fixture
 * records. Regenerating MIDI for all outputs depends only on whether the name differs from the
 * last one generated. Trace lines starting with "[C]" come from the step and "[A]" from setting
 * the chord, and the tests check their order.
 */
#include "ProcessorTestSupport.h"

#include "processor/PageLists.h"
#include "shared/SharedState.h"
#include "support/SharedRecordReader.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kestrune;

namespace
{
// Renders each entry as name/root/mask, with the mask in hex without a prefix, so that a whole
// list compares as one string; e.g. pitch classes 0, 4, 7 and 11 set bits 0x1, 0x10, 0x80 and
// 0x800, giving "Cmaj7/0/891".
juce::String describe (const juce::Array<ChordEntry>& chords)
{
    juce::StringArray parts;
    for (auto& c : chords)
        parts.add (c.name + "/" + juce::String (c.root) + "/" + juce::String::toHexString ((int) c.pitchClassMask));
    return parts.joinIntoString (" ");
}

// Steps through the list the way the host does: "nextChord" on for one block, then off.
void pressNextChord (OrvelleProcessor& processor)
{
    setTrigger (processor, ParameterIds::nextChord, true);
    runBlock (processor);
    setTrigger (processor, ParameterIds::nextChord, false);
    runBlock (processor);
}

struct ChordListFixture : ::testing::Test
{
    void SetUp() override
    {
        auto& p = fixture.make();
        // Only the first callback is set, and it collects each chord name in the order it arrives,
        // so the tests can check the sequence of steps.
        p.setNotificationCallbacks ([this] (const juce::String& name) { notified.add (name); }, nullptr, nullptr);
        runBlock (p); // takes over the host's scale, so later blocks only step
    }

    OrvelleProcessor& processor() { return *fixture.processor; }

    ProcessorOnRecordingMidi fixture;
    juce::StringArray notified;
};
} // namespace

TEST (ChordListReading, ReadsNameRootAndPitchClasses)
{
    struct Case { const char* json; const char* expected; };
    const Case cases[] = {
        { R"([{"name":"Cmaj7","root":0,"pitchClasses":[0,4,7,11],"other":true}])", "Cmaj7/0/891" },
        { R"([{"name":"X","root":-40,"pitchClasses":[12,-1,4,4]}])", "X/-40/10" },
        { R"([{}])", "/0/0" },
        { R"([1,"x",[],null,{"name":"A","root":"3","pitchClasses":"0"}])", "A/3/0" },
        { R"([{"name":7,"root":2.9,"pitchClasses":[1.5,"11",1e300]}])", "7/2/802" },
        { R"([])", "" },
    };
    for (auto& c : cases)
    {
        const auto chords = readChordList (c.json);
        ASSERT_TRUE (chords.has_value()) << c.json;
        EXPECT_EQ (describe (*chords), c.expected) << c.json;
    }

    // Only a top-level array is a chord list; an object, a number, a string or unreadable text
    // gives no value at all.
    for (auto* notAList : { R"({"name":"A"})", "5", "\"text\"", "not json", "" })
        EXPECT_FALSE (readChordList (notAList).has_value()) << notAList;
}

TEST_F (ChordListFixture, StepsCyclicallyAndTellsTheEditor)
{
    processor().setAvailableChords (R"([{"name":"A","root":9,"pitchClasses":[9,1,4]},{"name":"B","root":11},{"name":"C","root":0}])");
    for (int i = 0; i < 4; ++i)
        pressNextChord (processor());

    EXPECT_EQ (notified, juce::StringArray ({ "A", "B", "C", "A" }));
    EXPECT_EQ (processor().getCurrentChordName(), "A");
    EXPECT_EQ (processor().currentChordRoot, 9);
    // A's pitch classes 9, 1 and 4 set 0x200, 0x2 and 0x10, which adds up to 0x212.
    EXPECT_EQ (processor().currentChordBitmask, 0x212);
    EXPECT_TRUE (processor().currentVoicing.empty());

    BackgroundWriter::flush();
    const testing_support::SharedRecordReader shared;
    // The shared record is checked only when it could be mapped, so the test still passes where it
    // is unavailable.
    if (shared.isMapped())
    {
        EXPECT_EQ (shared.chordName(), "A");
        EXPECT_EQ (shared.chordRoot(), 9);
        EXPECT_EQ (shared.chordBitmask(), 0x212);
    }

    // A new list is entered at the counter's position: 4 modulo 2.
    processor().setAvailableChords (R"([{"name":"D"},{"name":"E"}])");
    // After four steps the counter is 4, and 4 % 2 = 0 enters the new list at D, then E.
    pressNextChord (processor());
    pressNextChord (processor());
    EXPECT_EQ (notified, juce::StringArray ({ "A", "B", "C", "A", "D", "E" }));
}

TEST_F (ChordListFixture, StepWritesItsTraceBeforeTheChordIsSet)
{
    processor().setAvailableChords (R"([{"name":"Cmaj7","root":0,"pitchClasses":[0,4,7,11]}])");
    const DiagLogCapture log;
    processor().triggerNextChord();

    const juce::StringArray expected {
        "[C] triggerNextChord() called",
        "[C] triggerNextChord: chord=Cmaj7 root=0 bitmask=0x891",
        "[C] triggerNextChord -> calling setCurrentChord with EMPTY voicing",
        "[A] setCurrentChord: name=Cmaj7 root=0 bitmask=0x891 voicing.size()=0",
        "[A] setCurrentChord: name changed, calling generateMidiForAllOutputs(false)",
    };
    // Only the leading lines must match, so further trace written after regeneration starts does
    // not fail the test.
    const auto lines = log.linesStartingWith ("[");
    ASSERT_GE (lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[i], expected[i]);
}

TEST_F (ChordListFixture, EmptyListOrBadTextChangesNothing)
{
    processor().setAvailableChords (R"([{"name":"A"}])");
    pressNextChord (processor());
    const int counter = processor().nextChordCounter;

    for (auto* bad : { R"({"name":"B"})", "12", "[{\"name\":\"B\"}" })
    {
        // None of these is a complete top-level array, so the one-entry list stays.
        processor().setAvailableChords (bad);
        EXPECT_EQ (processor().availableChords.size(), 1) << bad;
    }

    processor().setAvailableChords ("[]");
    EXPECT_TRUE (processor().availableChords.isEmpty());

    const DiagLogCapture log;
    pressNextChord (processor());
    // With an empty list the step stops after its second trace line: the counter, the current
    // chord and the notifications all stay as they were.
    EXPECT_EQ (log.linesStartingWith ("["), juce::StringArray ({ "[C] triggerNextChord() called", "[C] triggerNextChord: NO CHORDS AVAILABLE" }));
    EXPECT_EQ (processor().nextChordCounter, counter);
    EXPECT_EQ (processor().getCurrentChordName(), "A");
    EXPECT_EQ (notified, juce::StringArray ({ "A" }));
}

TEST_F (ChordListFixture, CounterStartsAgainAtZeroAfterItsLargestValue)
{
    processor().setAvailableChords (R"([{"name":"A"},{"name":"B"},{"name":"C"}])");
    processor().nextChordCounter = INT_MAX;
    processor().triggerNextChord(); // INT_MAX % 3 == 1
    // The counter goes back to 0 rather than past INT_MAX, so the next step takes index 0, which
    // is A.
    EXPECT_EQ (processor().nextChordCounter, 0);
    processor().triggerNextChord();
    EXPECT_EQ (notified, juce::StringArray ({ "B", "A" }));
}

TEST_F (ChordListFixture, OnlyANewNameRegenerates)
{
    const DiagLogCapture log;
    processor().setCurrentChord ("", 3, 0x8, {}); // the last generated name starts empty
    processor().setCurrentChord ("Cmaj7", 0, 0x891, { 48, 52, 55, 59 });
    // Same name as before, so MIDI is not regenerated, yet the root, mask and voicing below still
    // take this call's values.
    processor().setCurrentChord ("Cmaj7", 2, 0x4, { 50 });

    const juce::StringArray expected {
        "[A] setCurrentChord: name= root=3 bitmask=0x8 voicing.size()=0",
        "[A] setCurrentChord: name unchanged, SKIPPING generateMidiForAllOutputs()",
        "[A] setCurrentChord: name=Cmaj7 root=0 bitmask=0x891 voicing.size()=4 voicing=[48,52,55,59]",
        "[A] setCurrentChord: name changed, calling generateMidiForAllOutputs(false)",
        "[A] setCurrentChord: name=Cmaj7 root=2 bitmask=0x4 voicing.size()=1 voicing=[50]",
        "[A] setCurrentChord: name unchanged, SKIPPING generateMidiForAllOutputs()",
    };
    EXPECT_EQ (log.linesStartingWith ("[A]"), expected);
    // Three calls regenerate once, only for the change from "" to "Cmaj7".
    EXPECT_EQ (log.linesStartingWith ("[B] generateMidiForAllOutputs() ENTER").size(), 1);
    EXPECT_EQ (processor().currentChordRoot, 2);
    EXPECT_EQ (processor().currentChordBitmask, 0x4);
    EXPECT_EQ (processor().currentVoicing, std::vector<int> ({ 50 }));
    EXPECT_EQ (processor().lastChordNameGenerated, "Cmaj7");
}
