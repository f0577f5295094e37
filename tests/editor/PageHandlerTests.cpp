// The editor's handlers of page messages, called as the poll's dispatch calls them, on an
// editor whose page has not loaded (so the host's scale sync has not started).
#include "GuiTestSupport.h"
#include "processor/RecordingMidiDevices.h"
#include "support/DiagLogCapture.h"
#include "support/ProcessInfo.h"
#include "support/SharedRecordReader.h"
#include "support/TestEnvironment.h"

#include "processor/HostParameters.h"
#include "shared/SharedState.h"

#include <thread>

using namespace kestrune;
using namespace kestrune::gui_test;

namespace
{
// Registers the GUI environment with gtest, which owns the object, before any test of this program
// runs.
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// Each test gets a new processor and editor over a fake device list with one port, "port-a"; the
// editor is never shown, so its page never loads.
struct PageHandlers : ::testing::Test
{
    PageHandlers()
    {
        testing_support::processScratchFolder();
        SharedState::instance(); // the record exists before the first handler writes it
        devices->addDevice ("port-a", "Synth A");
        processor = std::make_unique<OrvelleProcessor> (devices->makeDevices(), createOrvelleEditor);
        // createEditor returns an AudioProcessorEditor, cast here to OrvelleEditor; editor stays
        // null if the cast fails.
        editor.reset (dynamic_cast<OrvelleEditor*> (processor->createEditor()));
    }

    // The handler's own "[D]" lines written while running the action.
    juce::StringArray diagLinesOf (const std::function<void()>& action)
    {
        // The log is read before and after the action and the first before lines are dropped,
        // which counts on the log only growing meanwhile; lines without the "[D] " prefix are left
        // out.
        const int before = testing_support::readDiagLogTexts().size();
        action();
        auto lines = testing_support::readDiagLogTexts();
        lines.removeRange (0, before);
        juce::StringArray handlerLines;
        for (const auto& line : lines)
            if (line.startsWith ("[D] "))
                handlerLines.add (line);
        return handlerLines;
    }

    // Takes every pending message, not only note-ons, as a (channel, note number) pair.
    std::vector<std::pair<int, int>> pendingNoteOns()
    {
        std::vector<std::pair<int, int>> notes;
        for (const auto& message : processor->pendingMidi.peek())
            notes.emplace_back (message.getChannel(), message.getNoteNumber());
        return notes;
    }

    // Members are destroyed in reverse order, so the editor goes before the processor and the
    // processor before the devices it was made from.
    std::shared_ptr<RecordingMidi> devices = std::make_shared<RecordingMidi>();
    std::unique_ptr<OrvelleProcessor> processor;
    std::unique_ptr<OrvelleEditor> editor;
};
} // namespace

// Texts that fail to parse log "INVALID JSON"; texts that parse but carry an unusable root or
// pitchClasses log only the call line. Either way the processor's chord name and the shared record
// stay as they were.
TEST_F (PageHandlers, ChordMessagesThatAreNotUsableChangeNothing)
{
    struct Case
    {
        juce::String text;
        juce::StringArray lines;
    };
    const juce::String called ("[D] handleChordChanged() called from WebView");
    // 100000 nested objects, {"a":{"a":...1}...}, which must come back as invalid JSON like any
    // other unparsable text.
    const juce::String deeplyNested = juce::String::repeatedString (R"({"a":)", 100000) + "1"
                                      + juce::String::repeatedString ("}", 100000);
    const Case cases[] = {
        { "not json", { called, "[D] handleChordChanged: INVALID JSON" } },
        { "[0, 4, 7]", { called, "[D] handleChordChanged: INVALID JSON" } },
        { deeplyNested, { called, "[D] handleChordChanged: INVALID JSON" } },
        { R"({"root":0,"pitchClasses":[0],"name":"X"} trailing)", { called, "[D] handleChordChanged: INVALID JSON" } },
        { R"({"root":99999999999999999999999,"pitchClasses":[0],"name":"X"})", { called } },
        { R"({"root":-1e300,"pitchClasses":[0],"name":"X"})", { called } },
        { R"({"root":12,"pitchClasses":[0],"name":"X"})", { called } },
        { R"({"root":0,"name":"X"})", { called } },
        { R"({"root":0,"pitchClasses":"0,4,7","name":"X"})", { called } },
    };

    const testing_support::SharedRecordReader record;
    ASSERT_TRUE (record.isMapped());
    for (const auto& c : cases)
    {
        // Reset before each case so every case is checked against the same known root 5, mask
        // 0x421 and name "before".
        SharedState::instance().setChord (5, 0x421);
        SharedState::instance().setChordName ("before");
        const auto lines = diagLinesOf ([&] { editor->handleChordChanged (c.text); });
        // Failure messages show only the first 60 characters, since the nested case is over 600000
        // long.
        const auto shown = c.text.substring (0, 60);
        EXPECT_EQ (lines, c.lines) << shown << ": " << lines.joinIntoString (" | ");
        EXPECT_EQ (processor->getCurrentChordName(), "") << shown;
        EXPECT_EQ (record.chordRoot(), 5) << shown;
        EXPECT_EQ (record.chordBitmask(), 0x421) << shown;
        EXPECT_EQ (record.chordName(), "before") << shown;
    }
}

TEST_F (PageHandlers, ChordReachesTheProcessorAndTheSharedRecord)
{
    struct Case
    {
        juce::String text;
        juce::String line;
        int root;
        int mask;
        std::vector<int> voicing;
    };
    // Outside values in the line are cut, each on its own, with a marker of what was cut.
    const juce::String longName = juce::String::repeatedString ("n", 1500);
    const std::vector<int> longVoicing (400, 60);
    const juce::String longVoicingJson = "[" + juce::String::repeatedString ("60,", 399) + "60]";
    const juce::String keptVoicing = juce::String::repeatedString ("60,", 340) + "60"; // 1022 bytes
    // Pitch classes outside 0 to 11 and voicing notes such as 200 or -3 are dropped: [0,4,7] gives
    // 1 + 0x10 + 0x80 = 0x91 and [2,6,9] gives 0x244. Root 4.9 is taken as 4, a voicing given as a
    // string becomes empty, and numbers such as 1e300 are dropped. The 1500-byte name is logged as
    // its first 1024 bytes plus a 476-byte marker; the 1199-byte voicing keeps 341 whole values,
    // 1022 bytes, and marks 177 cut, while the processor still gets all 400 notes.
    const Case cases[] = {
        { R"({"root":0,"pitchClasses":[0,4,7,12,-1],"name":"C","original_voicing":[48,64,67,200,-3]})",
          "[D] handleChordChanged: name=C root=0 bitmask=0x91 voicing=[48,64,67]", 0, 0x91, { 48, 64, 67 } },
        { R"({"root":11,"pitchClasses":[],"name":"empty"})",
          "[D] handleChordChanged: name=empty root=11 bitmask=0x0 voicing=[]", 11, 0, {} },
        { R"({"root":2,"pitchClasses":[2,6,9],"name":"D","original_voicing":"50"})",
          "[D] handleChordChanged: name=D root=2 bitmask=0x244 voicing=[]", 2, 0x244, {} },
        { R"({"root":4.9,"pitchClasses":[4, 1e300, -1e300, 99999999999999999999],"name":"E","original_voicing":[1e300, 64]})",
          "[D] handleChordChanged: name=E root=4 bitmask=0x10 voicing=[64]", 4, 0x10, { 64 } },
        { R"({"root":3,"pitchClasses":[3],"name":")" + longName + R"(","original_voicing":)" + longVoicingJson + "}",
          "[D] handleChordChanged: name=" + longName.substring (0, 1024) + "[... 476 bytes cut] root=3 bitmask=0x8 voicing=["
              + keptVoicing + "[... 177 bytes cut]]",
          3, 0x8, longVoicing },
    };

    const testing_support::SharedRecordReader record;
    ASSERT_TRUE (record.isMapped());
    for (const auto& c : cases)
    {
        const auto lines = diagLinesOf ([&] { editor->handleChordChanged (c.text); });
        // Each valid chord logs exactly three lines in this order.
        EXPECT_EQ (lines, juce::StringArray ("[D] handleChordChanged() called from WebView", c.line,
                                             "[D] handleChordChanged -> calling setCurrentChord with voicing"))
            << lines.joinIntoString (" | ");
        {
            // The processor's fields are read under its stateLock.
            const juce::ScopedLock lock (processor->stateLock);
            EXPECT_EQ (processor->currentChordRoot, c.root);
            EXPECT_EQ (processor->currentChordBitmask, c.mask);
            EXPECT_EQ (processor->currentVoicing, c.voicing);
        }
        EXPECT_EQ (record.chordRoot(), c.root);
        EXPECT_EQ (record.chordBitmask(), c.mask);
    }
}

// The processor keeps a long name whole; the shared record keeps only its first 31 bytes.
TEST_F (PageHandlers, ChordNamesKeepTheirTextWholeInTheProcessorAndCutInTheRecord)
{
    const juce::String longName ("a-chord-name-that-is-longer-than-31-bytes");
    editor->handleChordChanged (R"({"root":0,"pitchClasses":[0],"name":")" + longName + "\"}");
    EXPECT_EQ (processor->getCurrentChordName(), longName);
    // For this ASCII name 31 characters are 31 bytes.
    EXPECT_EQ (testing_support::SharedRecordReader().chordName(), longName.substring (0, 31).toStdString());

    // The page's texts arrive as UTF-8 and stay the same characters.
    const auto sharp = juce::String::fromUTF8 ("C\xe2\x99\xaf");
    // A name with a multi-byte UTF-8 character reaches the processor and the record with the same
    // bytes.
    editor->handleChordChanged (R"({"root":1,"pitchClasses":[1],"name":")" + sharp + "\"}");
    EXPECT_EQ (processor->getCurrentChordName(), sharp);
    EXPECT_EQ (testing_support::SharedRecordReader().chordName(), "C\xe2\x99\xaf");

    // A lone surrogate has no UTF-8 form: it arrives as U+FFFD, in the log line too.
    struct Case { const char* escapedName; const char* utf8Name; };
    // A lone high or low surrogate becomes U+FFFD; in the last case a proper pair gives one
    // four-byte character and the unpaired surrogate after it is replaced.
    const Case cases[] = {
        { R"(a\ud800b)", "a\xef\xbf\xbd" "b" },
        { R"(\udfff)", "\xef\xbf\xbd" },
        { R"(\ud83c\udfb5 \ud83c)", "\xf0\x9f\x8e\xb5 \xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        const auto lines = diagLinesOf ([&]
            { editor->handleChordChanged (R"({"root":1,"pitchClasses":[1],"name":")" + juce::String (c.escapedName) + "\"}"); });
        EXPECT_EQ (processor->getCurrentChordName(), juce::String::fromUTF8 (c.utf8Name)) << c.escapedName;
        EXPECT_EQ (testing_support::SharedRecordReader().chordName(), c.utf8Name) << c.escapedName;
        // The log keeps its three lines: the call, the parsed chord, then the setCurrentChord
        // line.
        ASSERT_EQ (lines.size(), 3) << c.escapedName;
        // Root 1 gives bitmask 1 << 1 = 0x2.
        EXPECT_EQ (lines[1].toStdString(), std::string ("[D] handleChordChanged: name=") + c.utf8Name + " root=1 bitmask=0x2 voicing=[]");
    }
}

// Before scale sync a page scale reaches the pending MIDI and the shared record while the host's
// root and class parameters keep their indices.
TEST_F (PageHandlers, PageScaleBeforeScaleSyncLeavesTheHostParametersAlone)
{
    auto& root = *processor->getScaleRootParameter();
    auto& scaleClass = *processor->getScaleClassParameter();
    const int rootBefore = root.getIndex(), classBefore = scaleClass.getIndex();

    editor->handleScaleChanged ("fs_harmonic_minor");
    // Two messages are queued: channel 1 with note 6, matching the record's root, and channel 2
    // with note 13.
    EXPECT_EQ (pendingNoteOns(), (std::vector<std::pair<int, int>> { { 1, 6 }, { 2, 13 } }));
    EXPECT_EQ (root.getIndex(), rootBefore);
    EXPECT_EQ (scaleClass.getIndex(), classBefore);
    const testing_support::SharedRecordReader record;
    EXPECT_EQ (record.scaleRoot(), 6);
    EXPECT_EQ (record.scaleClass(), 3);

    // An unknown class: the record keeps its class.
    editor->handleScaleChanged ("d_major");
    // The root stays 6 as well, so the name is refused as a whole and its root is not taken on its
    // own.
    EXPECT_EQ (record.scaleRoot(), 6);
    EXPECT_EQ (record.scaleClass(), 3);
}

// Raw bytes go only to a port opened with openMidiOutput and only while no output route is set;
// once a route names the port, raw messages to it stop.
TEST_F (PageHandlers, RawMidiPassesOnlyToOpenedOutputsWhileNoRouteExists)
{
    processor->openMidiOutput ("port-a");
    const std::uint8_t noteOn[] = { 0x90, 0x3C, 0x64 };
    // A 12-byte SysEx message from F0 to F7 passes whole, like the three-byte note-on.
    const std::uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 };

    editor->handleMidiOutputMessage ("port-a", noteOn, 3);
    editor->handleMidiOutputMessage ("port-a", sysex, 12);
    // A port that was never opened receives nothing.
    editor->handleMidiOutputMessage ("never-opened", noteOn, 3);
    using Bytes = RecordingMidi::Bytes;
    EXPECT_EQ (devices->messagesTo ("port-a"),
               (std::vector<Bytes> { Bytes (std::begin (noteOn), std::end (noteOn)), Bytes (std::begin (sysex), std::end (sysex)) }));
    EXPECT_TRUE (devices->messagesTo ("never-opened").empty());

    editor->handleMidiOutputsChanged (R"([{"type":4,"outputPortId":"port-a","channel":0,"octave":0}])");
    editor->handleMidiOutputMessage ("port-a", noteOn, 3);
    // The count stays at 2: with a route now set, the fourth raw message is not passed.
    EXPECT_EQ (devices->messagesTo ("port-a").size(), 2u);
}

// Each text handler leaves its text, or what is parsed from it, in the processor.
TEST_F (PageHandlers, TextMessagesReachTheirProcessorOperations)
{
    editor->handleMidiOutputsChanged (R"([{"type":1,"outputPortId":"port-a"}])");
    editor->handleNextChordSettingsChanged (R"({"mode":"up"})");
    editor->handleTablatureChanged ("[[1]]");
    editor->handleAvailableChordsChanged (R"([{"name":"Am","root":9,"pitchClasses":[0,4,9]}])");
    editor->handleAvailableScalesChanged (R"(["d_diatonic"])");
    editor->handleAvailablePivotModulationsChanged (R"(["e_acoustic"])");
    editor->handleSketchpadNodesChanged (R"([{"id":"n1"},{"id":"n2"}])");
    editor->handleSketchpadNodeSelected ("n2");

    const juce::ScopedLock lock (processor->stateLock);
    EXPECT_EQ (processor->midiOutputsSettings, R"([{"type":1,"outputPortId":"port-a"}])");
    // The outputs text is both kept as given and parsed into one output config.
    EXPECT_EQ (processor->outputConfigs.size(), 1);
    EXPECT_EQ (processor->nextChordSettings, R"({"mode":"up"})");
    EXPECT_EQ (processor->tablature, "[[1]]");
    EXPECT_EQ (processor->availableChords.size(), 1);
    EXPECT_EQ (processor->adjacentScaleIds, juce::StringArray ("d_diatonic"));
    EXPECT_EQ (processor->pivotScaleIds, juce::StringArray ("e_acoustic"));
    EXPECT_EQ (processor->sketchpadNodes.size(), 2);
    // Selecting "n2", the second of two nodes, leaves lastSketchpadIndex at 2.
    EXPECT_EQ (processor->lastSketchpadIndex, 2);
}

// A restore while the page is shown: until the editor has sent the page the restored texts,
// the page's reports of them were made on the older ones and are refused; other reports pass.
TEST_F (PageHandlers, ReportsOfRestoredTextsAreRefusedUntilThePageHasThem)
{
    const juce::String chord (R"({"root":2,"pitchClasses":[2,6,9],"name":"D"})");
    editor->handleTablatureChanged ("[[1]]");
    editor->handleNextChordSettingsChanged (R"({"mode":"up"})");
    editor->handleMidiOutputsChanged (R"([{"type":1,"outputPortId":"port-a"}])");
    editor->handleChordChanged (chord);
    juce::MemoryBlock undoPoint;
    // The saved state has tablature [[1]], mode up, one output and chord D; the tablature changed
    // after it is undone by the restore.
    processor->getStateInformation (undoPoint);
    editor->handleTablatureChanged ("[[1],[2]]");

    // The restore runs on a thread of its own, as a host's call would, and is joined so it has
    // finished before the page reports below.
    std::thread host ([&] { processor->setStateInformation (undoPoint.getData(), (int) undoPoint.getSize()); });
    host.join();

    // A name the refused chord report would overwrite, so an unchanged "before" shows it wrote
    // nothing.
    SharedState::instance().setChordName ("before");
    // The page never loaded, so the editor has not sent it the restored texts, and these reports
    // of tablature, next chord settings, outputs and chord are refused.
    editor->handleTablatureChanged ("[[1],[2],[3]]");
    editor->handleNextChordSettingsChanged (R"({"mode":"down"})");
    editor->handleMidiOutputsChanged ("[]");
    editor->handleChordChanged (R"({"root":4,"pitchClasses":[4],"name":"E"})");
    // Available scales are not among the restored texts, so this report passes.
    editor->handleAvailableScalesChanged (R"(["d_diatonic"])");

    const juce::ScopedLock lock (processor->stateLock);
    EXPECT_EQ (processor->tablature, "[[1]]");
    EXPECT_EQ (processor->nextChordSettings, R"({"mode":"up"})");
    EXPECT_EQ (processor->outputConfigs.size(), 1); // the restore writes the settings anew
    EXPECT_EQ (processor->currentChordName, "D");
    EXPECT_EQ (testing_support::SharedRecordReader().chordName(), "before");
    EXPECT_EQ (processor->adjacentScaleIds, juce::StringArray ("d_diatonic"));
}

// A window whose page never loads (here it is never shown) still writes the host's tempo to
// the shared record, from the tick that passes the latch (the process's 300th).
TEST_F (PageHandlers, TempoReachesTheSharedRecordWithoutAPage)
{
    const testing_support::SharedRecordReader record;
    ASSERT_TRUE (record.isMapped());
    processor->hostBpm = 97.5;
    // The record holds the tempo times 100, 97.5 as 9750; the long wait covers the ticks before
    // the latch opens.
    EXPECT_TRUE (runUntil ([&] { return record.bpmTimes100() == 9750; }, 60000)) << record.bpmTimes100();
    processor->hostBpm = 133.25;
    EXPECT_TRUE (runUntil ([&] { return record.bpmTimes100() == 13325; }, 60000)) << record.bpmTimes100();
    // The page never loaded, so the tempo reached the record without it.
    EXPECT_FALSE (isPageLoaded (editor->getWebViewWrapper()));
}

// After the editor is destroyed the processor's three notification callbacks are all empty.
TEST_F (PageHandlers, DestroyingTheEditorLeavesNoNotificationBehind)
{
    editor.reset();
    const juce::ScopedLock lock (processor->stateLock);
    EXPECT_FALSE (processor->onNextChordTriggered);
    EXPECT_FALSE (processor->onScaleChosen);
    EXPECT_FALSE (processor->onSketchpadNodeChosen);
}

namespace
{
// A host that creates an editor only to ask whether there is one, and drops it unshown.
TEST_F (PageHandlers, EditorNeverShownStartsNoWebViewProgram)
{
    // Gives the message loop time to run anything deferred, before and after the editor is
    // dropped.
    runFor (500);
    editor.reset();
    runFor (100);

    // Every descendant process of this test process is checked against the web view program's
    // command.
    for (const auto child : testing_support::descendantsOf (getpid()))
        EXPECT_NE (testing_support::commandOf (child), testing_support::webViewProgramCommand) << "child " << child;
}
} // namespace
