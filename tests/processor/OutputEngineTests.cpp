/*
 * Tests how route settings become output routes and how the processor turns scale and chord state
 * into note-offs and note-ons for each route. readOutputConfigs parses the JSON route list into
 * OutputConfig values, and computeDesiredNotes maps each route to the notes it wants.
 * generateMidiForAllOutputs compares those notes with activeNotes, which is kept per
 * "port:channel" key, and sends the difference through the recording MIDI fixture. The tests check
 * the sent bytes, the activeNotes sets and the exact diagnostic lines captured from each
 * generation. Which devices are open decides which of the computed messages actually reach a
 * device.
 */
#include "ProcessorTestSupport.h"

#include "processor/OutputRoutes.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kestrune;

namespace
{
// One parsing case: the route text and the describe() strings it must yield, in order. An empty
// list means every route in the text is expected to be dropped.
struct ConfigText
{
    const char* json;
    std::vector<const char*> expected; // "type|port|channel|octave" per route
};

// Flattens each parsed route to one string so a whole route list compares with EXPECT_EQ and
// prints readably. Channel and octave go through juce::String, so a clamped INT_MAX shows as
// 2147483647.
std::vector<juce::String> describe (const juce::Array<OutputConfig>& configs)
{
    std::vector<juce::String> result;
    for (auto& c : configs)
        result.push_back (c.type + "|" + c.outputPortId + "|" + juce::String (c.channel) + "|" + juce::String (c.octave));
    return result;
}

// The "call #n" of the first generation in the lines.
juce::String firstCallNumber (const juce::StringArray& lines)
{
    // Only the first ENTER line counts. The number is cut between "call #" and the next space, and
    // an empty string comes back when no generation ran. The number is read back rather than fixed
    // because earlier generations in the same test have already advanced it.
    for (auto& line : lines)
        if (line.startsWith ("[B] generateMidiForAllOutputs() ENTER call #"))
            return line.fromFirstOccurrenceOf ("call #", false, false).upToFirstOccurrenceOf (" ", false, false);
    return {};
}
} // namespace

// Numeric types 0 to 5 name the six route types in order, other numbers (9, -1) read as "unknown",
// and 5.0 counts as 5. Text types are kept as written, even ones no route serves. A route needs a
// non-empty type and port, and a numeric port becomes its text. Channel and octave default to 0;
// "20" parses as 20, 12.9 truncates to 12 and 1e300 clamps to INT_MAX. Non-objects, a top-level
// object, cut-off text and empty text give no routes.
TEST (OutputRoutes, ReadsTypeCodesTextsAndDropsIncompleteRoutes)
{
    const ConfigText cases[] = {
        { R"([{"type":0,"outputPortId":"p"},{"type":1,"outputPortId":"p"},{"type":2,"outputPortId":"p"},
              {"type":3,"outputPortId":"p"},{"type":4,"outputPortId":"p"},{"type":5,"outputPortId":"p","channel":3,"octave":-12}])",
          { "current_scale_pitch_classes|p|0|0", "current_scale_root|p|0|0", "current_scale_class|p|0|0",
            "current_chord_root|p|0|0", "current_chord_original_voicing|p|0|0", "ableton_scale_awareness|p|3|-12" } },
        { R"([{"type":9,"outputPortId":"p"},{"type":-1,"outputPortId":"p"},{"type":5.0,"outputPortId":"p"}])",
          { "unknown|p|0|0", "unknown|p|0|0", "ableton_scale_awareness|p|0|0" } },
        { R"([{"type":"current_chord_root","outputPortId":"p"},{"type":"chord_pitch_classes","outputPortId":7},{"type":"anything","outputPortId":"p"}])",
          { "current_chord_root|p|0|0", "chord_pitch_classes|7|0|0", "anything|p|0|0" } },
        { R"([{"type":3},{"outputPortId":"p"},{"type":"","outputPortId":"p"},{"type":3,"outputPortId":""},1,"x",[],null])", {} },
        { R"([{"type":3,"outputPortId":"p","channel":"20","octave":12.9},{"type":3,"outputPortId":"q","channel":1e300}])",
          { "current_chord_root|p|20|12", "current_chord_root|q|2147483647|0" } },
        { R"({"type":3,"outputPortId":"p"})", {} },
        { "[", {} },
        { "", {} },
        { "[]", {} },
    };

    for (auto& c : cases)
    {
        // The expected texts become juce::Strings so the vectors compare element by element. The
        // JSON is printed on failure to name the case.
        std::vector<juce::String> expected (c.expected.begin(), c.expected.end());
        EXPECT_EQ (describe (readOutputConfigs (c.json)), expected) << c.json;
    }
}

TEST (OutputEngine, SettingsAreStoredVerbatimAndRebuildSendsNothing)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("A", "Synth");
    auto& processor = fixture.make();
    processor.openMidiOutput ("A");
    // Keys in activeNotes are the port id and channel joined by a colon. Seeding one lets the test
    // see whether a rebuild touches sounding notes.
    processor.activeNotes["A:0"] = { 60 };

    const juce::String settings = "[ {\"type\": 3, \"outputPortId\": \"A\"} ]";
    processor.setMidiOutputsSettings (settings);
    EXPECT_EQ (processor.midiOutputsSettings, settings);
    EXPECT_EQ (processor.getOutputConfigCount(), 1);

    // The text is stored as given even when it does not parse. A parse failure leaves no routes
    // rather than keeping the previous ones.
    processor.setMidiOutputsSettings ("not json");
    EXPECT_EQ (processor.midiOutputsSettings, "not json");
    EXPECT_EQ (processor.getOutputConfigCount(), 0);

    // Writing the field directly and rebuilding reads it again: the route comes back, yet nothing
    // is sent and note 60 stays recorded, so a rebuild neither sends nor forgets what sounds.
    processor.midiOutputsSettings = settings;
    processor.rebuildOutputConfigs();
    EXPECT_EQ (processor.getOutputConfigCount(), 1);
    EXPECT_TRUE (fixture.midi->sends().empty());
    EXPECT_EQ (processor.activeNotes["A:0"], NoteSet ({ 60 }));
}

TEST (OutputEngine, DesiredNotesForEveryType)
{
    // Each row gives a type and state: the scale and chord fields, the chord's pitch-class mask
    // and voicing, the route's octave, and the notes the route should want. Fields a type does not
    // read are still filled, so the unknown and "anything" rows show they ignore all of them.
    struct Case
    {
        const char* type;
        int scaleRoot, scaleClass, chordRoot;
        PitchClassMask mask;
        std::vector<int> voicing;
        int octave;
        std::vector<int> expected;
    };
    // Scale pitch classes land in one octave above the route's octave: root 9 at octave 60 gives
    // 69 and 71, then wraps to 61. Notes outside 0 to 127 are dropped, not clamped: octave 120
    // loses the last two scale notes, and root 2 at 127 gives nothing. INT_MAX or INT_MIN octaves
    // yield nothing instead of wrapping. The scale class route plays the octave plus the class
    // index (10 + 3 = 13), and chord root 5 at 48 gives 53.
    const Case cases[] = {
        { "current_scale_pitch_classes", 9, 1, 0, 0, {}, 60, { 69, 71, 61, 62, 64, 66, 68 } },
        { "current_scale_pitch_classes", 0, 1, 0, 0, {}, 120, { 120, 122, 124, 125, 127 } },
        { "current_scale_root", 0, 1, 0, 0, {}, -1, {} },
        { "current_scale_root", 2, 1, 0, 0, {}, 127, {} },
        { "current_scale_root", 7, 1, 0, 0, {}, 12, { 19 } },
        { "current_scale_class", 0, 3, 0, 0, {}, 10, { 13 } },
        { "current_chord_root", 0, 1, 5, 0, {}, 48, { 53 } },
        { "current_chord_root", 0, 1, INT_MAX, 0, {}, INT_MAX, {} },
        { "current_chord_original_voicing", 0, 1, 0, 0x0091, {}, 48, { 48, 52, 55 } },
        { "current_chord_original_voicing", 0, 1, 0, 0x0091, { 60, 64, 60, 200 }, 0, { 60, 64, 60 } },
        { "current_chord_original_voicing", 0, 1, 0, 0, {}, 0, {} },
        { "chord_pitch_classes", 0, 1, 0, 0x0891, {}, 0, { 0, 4, 7, 11 } },
        { "chord_pitch_classes", 0, 1, 0, 0x0891, {}, INT_MIN, {} },
        { "ableton_scale_awareness", 2, 1, 0, 0, {}, 0, { 2, 12 } },
        { "ableton_scale_awareness", 2, 0, 0, 0, {}, 100, { 102 } },
        { "ableton_scale_awareness", 2, 5, 0, 0, {}, 0, {} },
        { "unknown", 2, 1, 3, 0xfff, { 60 }, 0, {} },
        { "anything", 2, 1, 3, 0xfff, { 60 }, 0, {} },
    };

    // An empty voicing falls back to the mask above the octave, so 0x0091 at 48 gives 48, 52 and
    // 55. A given voicing is used as listed, with its repeat kept and 200 dropped, and an empty
    // mask with an empty voicing gives nothing. The awareness route gives the root and a second
    // note for class 1, only the root for class 0 at octave 100, and nothing for class 5.
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    for (auto& c : cases)
    {
        processor.currentScaleRoot = c.scaleRoot;
        // Only the scale class goes through its host parameter; the other state is written
        // straight into the processor's fields before each call.
        setChoiceIndex (processor, ParameterIds::scaleClass, c.scaleClass);
        processor.currentChordRoot = c.chordRoot;
        processor.currentChordBitmask = c.mask;
        processor.currentVoicing = c.voicing;
        // The route is built inline from the type, port "p", channel 0 and the row's octave.
        EXPECT_EQ (processor.computeDesiredNotes ({ c.type, "p", 0, c.octave }), c.expected) << c.type << " octave " << c.octave;
    }
}

TEST (OutputEngine, ChordChangeSendsOffThenOnWithClampedChannelAndExactTrace)
{
    ProcessorOnRecordingMidi fixture;
    // Two routes share one port: chord root at channel 20 and octave 48, and the same type named
    // by text at channel -3 and octave 60.
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":3,"outputPortId":"A","channel":20,"octave":48},
                                          {"type":"current_chord_root","outputPortId":"A","channel":-3,"octave":60}])");

    // The first chord sets up sounding notes 48 and 60. Clearing the sends leaves only the change
    // under test.
    processor.setCurrentChord ("C", 0, 0x91, {});
    fixture.midi->clearSends();

    const DiagLogCapture log;
    // Chord root 2 moves each route up two: 48 to 50 and 60 to 62.
    processor.setCurrentChord ("D", 2, 0x224, {});

    const auto lines = log.linesStartingWith ("[");
    const auto n = firstCallNumber (lines);
    // Each route is logged in full, note-off before note-on, before the next route starts, and the
    // whole pass sits between ENTER and EXIT.
    const juce::StringArray expected {
        "[A] setCurrentChord: name=D root=2 bitmask=0x224 voicing.size()=0",
        "[A] setCurrentChord: name changed, calling generateMidiForAllOutputs(false)",
        "[B] generateMidiForAllOutputs() ENTER call #" + n + " SCALE=major root=0 | CHORD=D chordRoot=2 voicing.size()=0 bitmask=0x224",
        "[B] config type=current_chord_root desiredNotes=[50]",
        "[B2] DELTA ANALYSIS call#" + n + ": active=[48] desired=[50] OFF=[48] ON=[50]",
        "[SEND source=headless] OFF note=48",
        "[SEND source=headless] ON note=50",
        "[B2] FINAL activeNotes=[50]",
        "[B] config type=current_chord_root desiredNotes=[62]",
        "[B2] DELTA ANALYSIS call#" + n + ": active=[60] desired=[62] OFF=[60] ON=[62]",
        "[SEND source=headless] OFF note=60",
        "[SEND source=headless] ON note=62",
        "[B2] FINAL activeNotes=[62]",
        "[B] generateMidiForAllOutputs() EXIT",
    };
    EXPECT_EQ (lines, expected);

    // The low nibble of a MIDI status byte is the channel. Channel 20 is sent as 15 (0x8f, 0x9f)
    // and -3 as 0 (0x80, 0x90). Note-ons carry velocity 127 and note-offs carry 0.
    const std::vector<MidiBytes> bytes { { 0x8f, 48, 0 }, { 0x9f, 50, 127 }, { 0x80, 60, 0 }, { 0x90, 62, 127 } };
    EXPECT_EQ (fixture.midi->messagesTo ("A"), bytes);
    // The notes are still kept under the unclamped channels, so clamping shapes only the bytes.
    EXPECT_EQ (processor.activeNotes["A:20"], NoteSet ({ 50 }));
    EXPECT_EQ (processor.activeNotes["A:-3"], NoteSet ({ 62 }));
}

// A route list longer than the processor serves: the first routes are read and one line
// counts the rest; a chord change still sends for every route read, but writes the lines of
// only a few of them.
TEST (OutputEngine, LongRouteListIsCutAndItsChordChangesLogFewLines)
{
    // Each route gets its own channel so no two share an activeNotes key, and there are six more
    // routes than maxOutputRoutes.
    juce::String routes ("[");
    for (int i = 0; i < maxOutputRoutes + 6; ++i)
        routes << (i == 0 ? "" : ",") << "{\"type\":3,\"outputPortId\":\"A\",\"channel\":" << i << ",\"octave\":48}";
    routes << "]";

    ProcessorOnRecordingMidi fixture;
    const DiagLogCapture readLog;
    auto& processor = fixture.makeWithOpenSynth (routes);
    EXPECT_EQ (processor.getOutputConfigCount(), maxOutputRoutes);
    EXPECT_EQ (readLog.linesStartingWith ("[Outputs]"),
               juce::StringArray ("[Outputs] MIDI output settings go on after 1024 routes; those are used, the 6 entries after them left out"));

    const DiagLogCapture chordLog;
    // Nothing sounds before this first chord, so every route that is served only switches its note
    // on.
    processor.setCurrentChord ("D", 2, 0x224, {});
    EXPECT_LT (chordLog.lines().size(), 100);
    // 16 routes are logged in full and the other 1008 are summed in one line, which shows no
    // note-offs because nothing sounded before.
    EXPECT_TRUE (chordLog.lines().contains ("[B] 1008 more routes served without their lines: 0 note-offs, 1008 note-ons"));
    // The summary cuts lines, not messages: one note-on per route still reaches the device.
    EXPECT_EQ (fixture.midi->messagesTo ("A").size(), (std::size_t) maxOutputRoutes);
}

TEST (OutputEngine, RepeatedVoicingNoteIsSwitchedOnTwiceAndOffOnce)
{
    ProcessorOnRecordingMidi fixture;
    // The route takes the chord's original voicing on channel 1.
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":4,"outputPortId":"A","channel":1}])");

    const DiagLogCapture log;
    processor.setCurrentChord ("C", 0, 0x91, { 60, 60, 64 });
    processor.setCurrentChord ("C7", 0, 0x491, {});

    // The repeated 60 is sent twice, but the sounding set holds it only once, so the change to C7
    // switches 60 off once. C7's empty voicing falls back to its mask at octave 0, giving 0, 4, 7
    // and 10, so both 60 and 64 go off.
    const std::vector<MidiBytes> expected { { 0x91, 60, 127 }, { 0x91, 60, 127 }, { 0x91, 64, 127 }, // C voicing
                                            { 0x81, 60, 0 },   { 0x81, 64, 0 },                      // C7 falls back
                                            { 0x91, 0, 127 },  { 0x91, 4, 127 }, { 0x91, 7, 127 }, { 0x91, 10, 127 } };
    EXPECT_EQ (fixture.midi->messagesTo ("A"), expected);

    // The config lines name the source of the notes, either the voicing or the pitch-class
    // fallback.
    const auto configLines = log.linesStartingWith ("[B] config");
    ASSERT_EQ (configLines.size(), 2);
    EXPECT_EQ (configLines[0], "[B] config type=current_chord_original_voicing desiredNotes=[60,60,64] (from VOICING)");
    EXPECT_EQ (configLines[1], "[B] config type=current_chord_original_voicing desiredNotes=[0,4,7,10] (FALLBACK from pitch classes)");
}

TEST (OutputEngine, UnopenedDeviceGetsNothingButItsNotesAreRecorded)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("B", "Later");
    auto& processor = fixture.make();
    // B exists but has not been opened, so the route computes its notes for a device that receives
    // nothing.
    processor.setMidiOutputsSettings (R"([{"type":3,"outputPortId":"B","octave":60}])");

    const DiagLogCapture log;
    processor.setCurrentChord ("C", 0, 0x91, {});
    EXPECT_TRUE (fixture.midi->sends().empty());
    // The note counts as sounding and its send is logged even though no byte left. Log lines alone
    // therefore cannot show what a device got.
    EXPECT_EQ (processor.activeNotes["B:0"], NoteSet ({ 60 }));
    EXPECT_TRUE (log.lines().contains ("[SEND source=headless] ON note=60"));

    // Once open, only later changes reach it: the note counted as sounding is never sent.
    processor.openMidiOutput ("B");
    processor.setCurrentChord ("D", 2, 0x224, {});
    EXPECT_EQ (fixture.midi->messagesTo ("B"), (std::vector<MidiBytes> { { 0x80, 60, 0 }, { 0x90, 62, 127 } }));
}

TEST (OutputEngine, RoutesSharingPortAndChannelShareTheirNotes)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":3,"outputPortId":"A","octave":48},{"type":3,"outputPortId":"A","octave":60}])");

    processor.setCurrentChord ("C", 0, 0x91, {});
    // Both routes write under A:0. The second route, wanting 60, sees 48 as sounding and switches
    // it off, so only the last route's note stays.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x90, 48, 127 }, { 0x80, 48, 0 }, { 0x90, 60, 127 } }));
    EXPECT_EQ (processor.activeNotes["A:0"], NoteSet ({ 60 }));
}

TEST (OutputEngine, ChordChangeLeavesScaleRoutesAndScaleChangeServesAll)
{
    ProcessorOnRecordingMidi fixture;
    // Three routes on separate channels of A: scale root at octave 60, the awareness route, and
    // chord root at octave 36.
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":1,"outputPortId":"A","channel":0,"octave":60},
                                          {"type":5,"outputPortId":"A","channel":1},
                                          {"type":3,"outputPortId":"A","channel":2,"octave":36}])");

    processor.setCurrentChord ("D", 2, 0x224, {});
    // A chord change serves only the chord route: 36 + 2 = 38 on channel 2.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x92, 38, 127 } }));

    fixture.midi->clearSends();
    setChoiceIndex (processor, ParameterIds::scaleRoot, 4);
    setChoiceIndex (processor, ParameterIds::scaleClass, 5); // Hexatonic: no awareness notes
    runBlock (processor);
    // A scale change runs every route. The root route sends 60 + 4, the awareness route sends
    // nothing for Hexatonic, and the chord route sends nothing because its notes did not change.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x90, 64, 127 } }));

    fixture.midi->clearSends();
    setChoiceIndex (processor, ParameterIds::scaleClass, 1);
    runBlock (processor);
    // Only the awareness route changes with the class: it sends root 4 and 12 on channel 1.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x91, 4, 127 }, { 0x91, 12, 127 } }));

    fixture.midi->clearSends();
    setChoiceIndex (processor, ParameterIds::scaleClass, 5);
    runBlock (processor);
    // Going back to Hexatonic switches both awareness notes off.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x81, 4, 0 }, { 0x81, 12, 0 } }));
}

TEST (OutputEngine, NoConfigsWritesTwoLinesOnly)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    processor.setMidiOutputsSettings ("[]");

    const DiagLogCapture log;
    processor.generateMidiForAllOutputs (true);
    // The "[B" prefix also catches the [B2] delta lines, so a count of two shows none of those
    // were written.
    const auto lines = log.linesStartingWith ("[B");
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("[B] generateMidiForAllOutputs() ENTER call #"));
    EXPECT_TRUE (lines[0].endsWith (" SCALE=major root=0 | CHORD= chordRoot=0 voicing.size()=0 bitmask=0x0"));
    EXPECT_EQ (lines[1], "[B] generateMidiForAllOutputs: NO CONFIGS - returning");
}

TEST (OutputEngine, UnknownTypeSwitchesOffWhatStillSoundsUnderItsKey)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.makeWithOpenSynth (R"([{"type":3,"outputPortId":"A","octave":60}])");
    processor.setCurrentChord ("C", 0, 0x91, {});

    // Type 9 keeps the same port and channel key, A:0, where 60 still sounds.
    processor.setMidiOutputsSettings (R"([{"type":9,"outputPortId":"A"}])");
    fixture.midi->clearSends();
    processor.setCurrentChord ("D", 2, 0x224, {});
    // The unknown type wants nothing, so the next generation sends only the off for 60 and empties
    // the set.
    EXPECT_EQ (fixture.midi->messagesTo ("A"), (std::vector<MidiBytes> { { 0x80, 60, 0 } }));
    EXPECT_TRUE (processor.activeNotes["A:0"].empty());
}

TEST (MidiOutputs, OpensOnceListsInOrderAndSendsOnlyToOpenDevices)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("C", "Three");
    fixture.midi->addDevice ("A", "One");
    // B is added as a device that fails to open; the others open.
    fixture.midi->addDevice ("B", "Two", false);
    auto& processor = fixture.make();

    // A is requested twice and "missing" names no device. A is attempted only once, and "missing"
    // is skipped.
    for (auto* id : { "C", "A", "B", "A", "missing" })
        processor.openMidiOutput (id);
    // The open ids come back ordered by id rather than by opening order, and B is absent after its
    // failure.
    EXPECT_EQ (processor.getOpenMidiOutputIds(), juce::StringArray ({ "A", "C" }));
    EXPECT_EQ (fixture.midi->openAttempts ("A"), 1);

    // A device that failed is tried again.
    fixture.midi->setOpens ("B", true);
    processor.openMidiOutput ("B");
    EXPECT_EQ (fixture.midi->openAttempts ("B"), 2);
    // Once it opens, B takes its place between A and C.
    EXPECT_EQ (processor.getOpenMidiOutputIds(), juce::StringArray ({ "A", "B", "C" }));

    processor.sendToMidiOutput ("A", juce::MidiMessage (0x90, 60, 100));
    // A send to an id that is not open is dropped, so only two sends are recorded.
    processor.sendToMidiOutput ("missing", juce::MidiMessage (0x90, 61, 100));
    const juce::uint8 sysex[] = { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xf7 };
    // The sysex message reaches C byte for byte, including its start and end bytes.
    processor.sendToMidiOutput ("C", juce::MidiMessage (sysex, (int) sizeof (sysex)));

    const auto sends = fixture.midi->sends();
    ASSERT_EQ (sends.size(), 2u);
    EXPECT_EQ (sends[0].identifier, "A");
    EXPECT_EQ (sends[0].bytes, (MidiBytes { 0x90, 60, 100 }));
    EXPECT_EQ (sends[1].bytes, MidiBytes (std::begin (sysex), std::end (sysex)));
}
