/*
 * Tests how OrvelleProcessor writes its state as a juce::ValueTree and reads it back: which
 * properties a save writes and in what order, how saved device identifiers are remapped by name,
 * how each property is checked, and how malformed, oversized or over-limit input is refused with
 * one "[State]" log line and no change. The helpers turn a processor into bytes, bytes into a tree
 * and a tree back into bytes, so restores go through the same byte path a host uses. snapshot
 * joins every restorable field into one text, so a refused restore can be shown to change nothing.
 * Processors run on RecordingMidi devices, so listings, open attempts and sends can be counted.
 */
#include "ProcessorTestSupport.h"
#include "processor/PageLists.h"
#include "shared/PageTextLimits.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
// Returns exactly the bytes getStateInformation leaves in a fresh block.
juce::MemoryBlock save (OrvelleProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Parses with JUCE's own reader, independent of the processor's, so tests inspect what was
// actually written.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// Writes the tree in JUCE's stream layout; used both to rebuild a saved block for comparison and
// to produce input for restore.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Serialises first so the processor's own byte reader and its checks run, not a tree shortcut.
void restore (OrvelleProcessor& processor, const juce::ValueTree& tree)
{
    const auto block = bytesOf (tree);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Names come back in stored order, so comparing them checks the order of writes as well as the
// set.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

// The type is a parameter so a test can show that a tree of another type still has its properties
// read.
juce::ValueTree stateWith (std::initializer_list<std::pair<const char*, juce::var>> properties, const char* type = "OrvelleState")
{
    juce::ValueTree tree (type);
    for (auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    return tree;
}

// Everything a restore may change, as one comparable text.
juce::String snapshot (OrvelleProcessor& p)
{
    // Fields are joined with "|"; the chord bitmask is cast to int so it prints as a number, e.g.
    // 0x891 prints as 2193.
    juce::String text;
    text << p.currentScaleClassName << "|" << p.currentScaleRoot << "|" << choiceIndex (p, ParameterIds::scaleRoot) << "|"
         << choiceIndex (p, ParameterIds::scaleClass) << "|" << choiceIndex (p, ParameterIds::sketchpadNode) << "|"
         << p.lastSketchpadIndex << "|" << p.getOpenMidiOutputIds().joinIntoString (",") << "|" << p.midiOutputsSettings << "|"
         << p.outputConfigs.size() << "|" << p.currentChordName << "|" << p.currentChordRoot << "|" << (int) p.currentChordBitmask
         << "|" << p.nextChordSettings << "|" << p.tablature << "|" << p.sketchpadNodes.size();
    return text;
}

// Four nodes, only the first with a scale label; tests check that label survives a restore.
const char* const nodesJson = R"([{"id":"n1","scaleLabel":"C"},{"id":"n2"},{"id":"n3"},{"id":"n4"}])";

// A processor whose every saved field holds something.
void fillEverything (OrvelleProcessor& p)
{
    // Besides one valid route to "A", the settings hold two entries that are no routes ("other"
    // and an object with a text type), so a restore must keep them in the text yet derive only one
    // route.
    p.openMidiOutput ("A");
    p.setMidiOutputsSettings (R"([{"type":3,"outputPortId":"A","channel":1,"octave":48},"other",{"type":"x"}])");
    p.setCurrentChord ("Cmaj7", 0, 0x891, { 48 });
    p.storeNextChordSettings (R"({"mode":2})");
    p.storeTablature ("tab");
    p.setSketchpadNodes (nodesJson);
    p.selectSketchpadNodeById ("n3");
    // Parameters move without notification; the runBlock below is what lets the processor take
    // them up before any save.
    setChoiceIndex (p, ParameterIds::scaleRoot, 4);
    setChoiceIndex (p, ParameterIds::scaleClass, 3);
    runBlock (p);
}
} // namespace

// A fresh processor writes eleven properties, including a device table for both listed devices,
// and nothing for the texts it does not yet hold.
TEST (SavedState, NewProcessorSavesOnlyWhatIsAlwaysWritten)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("X", "One");
    fixture.midi->addDevice ("Y", "Two");
    auto& processor = fixture.make();

    // The block starts as 100000 zero bytes, so the final comparison proves the save replaces the
    // contents and trims to the written tree.
    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    const auto tree = treeOf (block);

    EXPECT_EQ (tree.getType().toString(), "OrvelleState");
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({ "scaleName", "root", "paramScaleRoot", "paramScaleClass", "midiOutputCount",
                                                          "midiDeviceMapCount", "midiDeviceId0", "midiDeviceName0", "midiDeviceId1",
                                                          "midiDeviceName1", "sketchpadNodeIndex" }));
    EXPECT_EQ (tree["scaleName"], juce::var ("major"));
    EXPECT_EQ (tree["paramScaleClass"], juce::var (1));
    EXPECT_EQ (tree["midiDeviceName1"], juce::var ("Two"));
    EXPECT_EQ (block, bytesOf (tree)); // trimmed to exactly what was written
}

// Saving asks the devices only when the process has never listed them; otherwise the
// device table is the list last taken, by any instance's editor or restore.
TEST (SavedState, TheDeviceTableIsTheListTheProcessLastTook)
{
    // Both processors share one MidiDevices, so one listing serves both and the counts below are
    // process-wide.
    auto midi = std::make_shared<RecordingMidi>();
    midi->addDevice ("X", "One");
    OrvelleProcessor first (midi->makeDevices());
    OrvelleProcessor second (midi->makeDevices());
    const auto tableOf = [] (OrvelleProcessor& processor)
    {
        const auto tree = treeOf (save (processor));
        juce::StringArray table;
        for (int i = 0; i < (int) tree["midiDeviceMapCount"]; ++i)
            table.add (tree["midiDeviceId" + juce::String (i)].toString() + "=" + tree["midiDeviceName" + juce::String (i)].toString());
        return table.joinIntoString (",");
    };

    // Only the first save lists the devices; later saves, from either processor, reuse the table
    // taken then.
    EXPECT_EQ (tableOf (first), "X=One");
    EXPECT_EQ (tableOf (first), "X=One");
    EXPECT_EQ (tableOf (second), "X=One");
    EXPECT_EQ (midi->listings(), 1);

    // A device added after the listing is not seen until something lists again.
    midi->addDevice ("Y", "Two");
    EXPECT_EQ (tableOf (second), "X=One");
    EXPECT_EQ (midi->listings(), 1);

    first.midiDevices->getAvailableDevices(); // what the editor does to list the ports
    EXPECT_EQ (tableOf (second), "X=One,Y=Two");
    EXPECT_EQ (midi->listings(), 2);

    // Restoring settings with a route makes a third listing; its empty result becomes the table
    // the other processor saves.
    midi->removeAllDevices();
    restore (first, stateWith ({ { "midiOutputsSettings", R"([{"outputPortId":"X","type":3}])" } }));
    EXPECT_EQ (midi->listings(), 3);
    EXPECT_EQ (tableOf (second), "");
    EXPECT_EQ (midi->listings(), 3);
}

TEST (SavedState, EverythingIsWrittenInOrderAndComesBack)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("C", "Three");
    fixture.midi->addDevice ("A", "One");
    fixture.midi->addDevice ("B", "Two");
    auto& original = fixture.make();
    // Devices were added as C, A, B and opened as C, B, then A; the saved outputs read A, B, C, so
    // the order written is by identifier, not by opening.
    for (auto* id : { "C", "B" })
        original.openMidiOutput (id);
    fillEverything (original);

    const auto block = save (original);
    const auto tree = treeOf (block);
    EXPECT_EQ (propertyNames (tree),
               juce::StringArray ({ "scaleName", "root", "paramScaleRoot", "paramScaleClass", "midiOutputCount", "midiOutput0",
                                    "midiOutput1", "midiOutput2", "midiDeviceMapCount", "midiDeviceId0", "midiDeviceName0",
                                    "midiDeviceId1", "midiDeviceName1", "midiDeviceId2", "midiDeviceName2", "midiOutputsSettings",
                                    "chordName", "chordRoot", "chordPitchClasses", "nextChordSettings", "tablature",
                                    "sketchpadNodes", "sketchpadNodeIndex" }));
    EXPECT_EQ (tree["midiOutput0"], juce::var ("A"));
    EXPECT_EQ (tree["midiOutput2"], juce::var ("C"));
    EXPECT_EQ (tree["scaleName"], juce::var ("Harmonic Minor"));
    EXPECT_EQ (tree["chordPitchClasses"], juce::var (0x891));

    // Device B is absent here, so only A and C can open on restore.
    auto restoredMidi = std::make_shared<RecordingMidi>();
    restoredMidi->addDevice ("A", "One");
    restoredMidi->addDevice ("C", "Three");
    OrvelleProcessor restored (restoredMidi->makeDevices());
    juce::StringArray announced;
    // Only the third callback is set; it records each announcement so the test can require none.
    restored.setNotificationCallbacks (nullptr, nullptr, [&] (int k, const juce::String&) { announced.add (juce::String (k)); });
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (restored.getOpenMidiOutputIds(), juce::StringArray ({ "A", "C" }));
    // The restored settings equal the original re-serialised by JUCE's JSON writer, and differ
    // from the original text, so the restore rewrites the text rather than copying it.
    EXPECT_EQ (restored.midiOutputsSettings, juce::JSON::toString (juce::JSON::parse (original.midiOutputsSettings)));
    EXPECT_NE (restored.midiOutputsSettings, original.midiOutputsSettings);
    EXPECT_EQ (restored.getOutputConfigCount(), 1);
    EXPECT_EQ (restored.getCurrentChordName(), "Cmaj7");
    EXPECT_EQ (restored.currentChordBitmask, 0x891);
    // The voicing and the last generated chord name are not part of the saved state.
    EXPECT_TRUE (restored.currentVoicing.empty());
    EXPECT_EQ (restored.lastChordNameGenerated, "");
    EXPECT_EQ (restored.nextChordSettings, original.nextChordSettings);
    EXPECT_EQ (restored.tablature, "tab");
    ASSERT_EQ (restored.sketchpadNodes.size(), 4);
    EXPECT_EQ (restored.sketchpadNodes[0].scaleLabel, "C");
    EXPECT_EQ (choiceIndex (restored, ParameterIds::sketchpadNode), 3);
    EXPECT_EQ (restored.lastSketchpadIndex, 3);
    EXPECT_EQ (choiceIndex (restored, ParameterIds::scaleRoot), 4);
    EXPECT_EQ (choiceIndex (restored, ParameterIds::scaleClass), 3);
    // Restoring sends no MIDI to the reopened devices.
    EXPECT_TRUE (restoredMidi->sends().empty());

    // Saved after a block, the scale matches its parameters: the next block finds no change.
    const DiagLogCapture log;
    EXPECT_TRUE (runBlock (restored).isEmpty());
    EXPECT_TRUE (runBlock (restored).isEmpty());
    EXPECT_TRUE (log.linesStartingWith ("[E]").isEmpty());
    EXPECT_TRUE (announced.isEmpty());
    // No notes are left sounding on any key after the two blocks.
    for (const auto& [key, sounding] : restored.activeNotes)
        EXPECT_TRUE (sounding.empty()) << key;
}

TEST (SavedState, MovedDeviceIdentifiersAreRemappedByName)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> present; // identifier, name
        const char* expectedPort;
    };
    // Saved route to "A" whose saved name was "N"; the cases show a present device named "N" takes
    // the route, the later one wins on a duplicate name, and with no such name or the same
    // identifier the route stays on "A".
    const Case cases[] = {
        { "moved", { { "B", "N" } }, "B" },
        { "two devices with the name: the later one", { { "B", "N" }, { "C", "N" } }, "C" },
        { "name no longer present", { { "B", "M" } }, "A" },
        { "same identifier", { { "A", "N" } }, "A" },
    };

    for (auto& c : cases)
    {
        ProcessorOnRecordingMidi fixture;
        for (auto& [identifier, name] : c.present)
            fixture.midi->addDevice (identifier, name);
        auto& processor = fixture.make();
        // "Z" is saved with an empty name and the third settings entry is the number 7, neither of
        // which a remap may touch.
        restore (processor, stateWith ({ { "midiOutputCount", 1 }, { "midiOutput0", "A" }, { "midiDeviceMapCount", 2 },
                                         { "midiDeviceId0", "A" }, { "midiDeviceName0", "N" }, { "midiDeviceId1", "Z" },
                                         { "midiDeviceName1", "" },
                                         { "midiOutputsSettings", R"([{"outputPortId":"A","type":3},{"outputPortId":"Z"},7])" } }));

        const auto settings = juce::JSON::parse (processor.midiOutputsSettings);
        EXPECT_EQ (settings[0]["outputPortId"].toString(), c.expectedPort) << c.what;
        EXPECT_EQ (settings[1]["outputPortId"].toString(), "Z") << c.what;
        EXPECT_EQ (settings[2], juce::var (7)) << c.what;
        ASSERT_EQ (processor.outputConfigs.size(), 1) << c.what;
        EXPECT_EQ (processor.outputConfigs[0].outputPortId, c.expectedPort) << c.what;
        // Opening "A" is attempted in every case, whatever the route was remapped to.
        EXPECT_GE (fixture.midi->openAttempts ("A"), 1) << c.what;
    }
}

TEST (SavedState, PropertiesAreCheckedBeforeUse)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    processor.setSketchpadNodes (nodesJson);
    setChoiceIndex (processor, ParameterIds::scaleRoot, 2);
    setChoiceIndex (processor, ParameterIds::scaleClass, 4);
    setChoiceIndex (processor, ParameterIds::sketchpadNode, 2);
    processor.lastSketchpadIndex = 2;

    // Values past each range (root 12, class 7, node 11) and then negative ones are each ignored,
    // leaving the values set above.
    restore (processor, stateWith ({ { "paramScaleRoot", 12 }, { "paramScaleClass", 7 }, { "sketchpadNodeIndex", 11 } }));
    restore (processor, stateWith ({ { "paramScaleRoot", -1 }, { "paramScaleClass", -1 }, { "sketchpadNodeIndex", -1 } }));
    EXPECT_EQ (choiceIndex (processor, ParameterIds::scaleRoot), 2);
    EXPECT_EQ (choiceIndex (processor, ParameterIds::scaleClass), 4);
    EXPECT_EQ (choiceIndex (processor, ParameterIds::sketchpadNode), 2);
    EXPECT_EQ (processor.lastSketchpadIndex, 2);

    // A numeric text is read as its number ("7" to 7), a double is truncated (2.7 to 2), and 70000
    // reads as 4464, which is 70000 modulo 65536; a huge output count must neither stall nor fail
    // the restore.
    restore (processor, stateWith ({ { "paramScaleRoot", "7" }, { "paramScaleClass", 2.7 }, { "sketchpadNodeIndex", 3 },
                                     { "chordName", "X" }, { "chordPitchClasses", 70000 }, { "midiOutputCount", 1000000000 } }));
    EXPECT_EQ (choiceIndex (processor, ParameterIds::scaleRoot), 7);
    EXPECT_EQ (choiceIndex (processor, ParameterIds::scaleClass), 2);
    EXPECT_EQ (choiceIndex (processor, ParameterIds::sketchpadNode), 3);
    EXPECT_EQ (processor.lastSketchpadIndex, 3);
    EXPECT_EQ (processor.currentChordBitmask, 4464);
    EXPECT_EQ (processor.currentChordRoot, 0);
}

TEST (SavedState, MissingPropertiesReadAsDefaultsAndEmptyTextsChangeNothing)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("A", "One");
    auto& processor = fixture.make();
    fillEverything (processor);

    // Missing properties fall back to defaults (scale "major", class index 1, node index 0), root
    // 5 is taken despite the tree's type, the empty chord name keeps "Cmaj7" and its root 9 is not
    // applied either, so the chord root stays 0.
    restore (processor, stateWith ({ { "root", 5 }, { "chordName", "" }, { "chordRoot", 9 } }, "SomethingElse"));
    EXPECT_EQ (snapshot (processor), "major|5|0|1|0|0|A|" + processor.midiOutputsSettings + "|1|Cmaj7|0|2193|{\"mode\":2}|tab|4");

    // Settings that are no JSON array are kept verbatim and give no routes.
    for (auto* settings : { R"({"outputPortId":"A"})", "not json" })
    {
        // Non-array settings are stored as given, and give no routes.
        restore (processor, stateWith ({ { "midiOutputsSettings", settings } }));
        EXPECT_EQ (processor.midiOutputsSettings, settings);
        EXPECT_EQ (processor.getOutputConfigCount(), 0);
    }
}

TEST (SavedState, BytesThatAreNoWellFormedTreeChangeNothing)
{
    ProcessorOnRecordingMidi fixture;
    fixture.midi->addDevice ("A", "One");
    auto& processor = fixture.make();
    fillEverything (processor);
    const auto before = snapshot (processor);
    const auto valid = save (processor);

    std::vector<juce::MemoryBlock> garbage;
    // An empty block, plain text, a truncated save and a save with one trailing byte are all
    // refused.
    garbage.emplace_back();
    garbage.emplace_back ("hello world", 11);
    garbage.emplace_back (valid.getData(), valid.getSize() - 1); // cut short
    garbage.push_back (valid);
    garbage.back().append ("x", 1); // something after the tree

    const auto raw = [&] (std::initializer_list<int> bytes) {
        juce::MemoryBlock block;
        for (int b : bytes)
            block.append (&b, 1);
        return block;
    };
    // Hand-written trees with impossible counts or sizes, malformed values or no type; the reader
    // must refuse each without trying to allocate what they claim.
    garbage.push_back (raw ({ 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }));              // two billion children
    garbage.push_back (raw ({ 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }));              // two billion properties
    garbage.push_back (raw ({ 'T', 0, 1, 'r', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 })); // a 2 GB binary value
    garbage.push_back (raw ({ 'T', 0, 1, 'r', 0, 5, 1, 5, 0, 0, 0, 0 }));            // an int of the wrong size
    garbage.push_back (raw ({ 'T', 0, 1, 'r', 0, 3, 5, 0xc3, 0, 0 }));               // a text that is no UTF-8
    garbage.push_back (raw ({ 'T', 0, 1, 'r', 0, 2, 77, 0, 0 }));                    // an unknown value kind
    garbage.push_back (raw ({ 'T', 0, 0x81, 1, 0 }));                                 // a negative count
    garbage.push_back (raw ({ 0, 0, 0 }));                                            // no type

    // Arrays inside arrays, deeper than any reader should follow.
    juce::var deep (1);
    // Forty levels of nesting around one value.
    for (int i = 0; i < 40; ++i)
        deep = juce::var (juce::Array<juce::var> { deep });
    garbage.push_back (bytesOf (stateWith ({ { "root", deep } })));

    // Each refusal must leave the snapshot unchanged and log exactly one line naming the byte
    // count given.
    const auto refusedWithOneLine = [&] (const void* data, int size)
    {
        const DiagLogCapture log;
        processor.setStateInformation (data, size);
        EXPECT_EQ (snapshot (processor), before) << size << " bytes";
        EXPECT_EQ (log.linesStartingWith ("[State]"),
                   juce::StringArray ("[State] Not restored: " + juce::String (size)
                                      + " bytes that are no well-formed state of at most 4096 properties"));
    };
    for (auto& block : garbage)
        refusedWithOneLine (block.getData(), (int) block.getSize());
    // A null pointer with size 0 and a negative size take the same refusal path as bad bytes.
    refusedWithOneLine (nullptr, 0);
    refusedWithOneLine (valid.getData(), -5);
}

namespace
{
// A text of exactly the given number of UTF-8 bytes, not only ASCII.
juce::String textOfBytes (std::size_t bytes, const juce::String& start = {})
{
    // Starts with a three-byte character so multi-byte text is covered, then pads with ASCII; the
    // requested size must be at least the start's bytes plus three.
    auto text = start + juce::String::fromUTF8 ("\xe2\x99\xaf");
    return text + juce::String::repeatedString ("x", (int) (bytes - text.getNumBytesAsUTF8()));
}

// A JSON array of one route to port A, padded to exactly the given number of bytes.
juce::String settingsOfBytes (std::size_t bytes)
{
    const juce::String start (R"([{"type":3,"outputPortId":"A","pad":")");
    const juce::String end ("\"}]");
    // length() counts characters, equal to bytes here because every part is ASCII.
    return start + juce::String::repeatedString ("p", (int) (bytes - start.length() - end.length())) + end;
}
} // namespace

// Every text the page may hand over at its limit, every device, all saved and read back.
TEST (SavedState, LargestAcceptedTextsComeBackWhole)
{
    ProcessorOnRecordingMidi fixture;
    // 1101 devices, one with a 2000-character identifier, and 1100 of them opened; the saved
    // tables hold 1024 entries each.
    for (int i = 0; i < 1100; ++i)
        fixture.midi->addDevice ("device-" + juce::String (i), "Device " + juce::String (i));
    fixture.midi->addDevice (juce::String::repeatedString ("i", 2000), "long identifier");
    auto& original = fixture.make();
    for (int i = 0; i < 1100; ++i)
        original.openMidiOutput ("device-" + juce::String (i));

    juce::String nodes ("[");
    // Each node carries an 830000-byte label; the trailing 1 closes the list after the last comma
    // and is not a node, as the size check below confirms.
    for (int i = 0; i < maxSketchpadNodes; ++i)
        nodes << R"({"id":"n)" << i << R"(","chordLabel":")" << textOfBytes (830000) << "\"},";
    nodes << "1]";

    original.setMidiOutputsSettings (settingsOfBytes (maxPageTextBytes));
    original.setCurrentChord (textOfBytes (maxPageTextBytes, "C"), 0, 0x891, {});
    original.storeNextChordSettings (textOfBytes (maxPageTextBytes, "{"));
    original.storeTablature (textOfBytes (maxPageTextBytes, "["));
    original.setSketchpadNodes (nodes);
    ASSERT_EQ (original.sketchpadNodes.size(), maxSketchpadNodes);

    const auto block = save (original);
    // Four texts at the limit plus the nodes make the block larger than four limits.
    EXPECT_GT (block.getSize(), 4 * maxPageTextBytes);
    const auto tree = treeOf (block);
    EXPECT_EQ (tree["midiDeviceMapCount"], juce::var (1024));
    EXPECT_EQ (tree["midiOutputCount"], juce::var (1024));

    ProcessorOnRecordingMidi other;
    auto& restored = other.make();
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.midiOutputsSettings, original.midiOutputsSettings);
    EXPECT_EQ (restored.getOutputConfigCount(), 1);
    EXPECT_EQ (restored.getCurrentChordName(), original.getCurrentChordName());
    EXPECT_EQ (restored.nextChordSettings, original.nextChordSettings);
    EXPECT_EQ (restored.tablature, original.tablature);
    ASSERT_EQ (restored.sketchpadNodes.size(), maxSketchpadNodes);
    EXPECT_EQ (restored.sketchpadNodes[9].chordLabel, original.sketchpadNodes[9].chordLabel);
}

// A text one byte over the limit is not taken from a saved state; what was held stays.
TEST (SavedState, TextsOverTheLimitAreRefusedWithALogLine)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    fillEverything (processor);
    const auto saved = treeOf (save (processor));
    // Restoring the save first puts the settings in the writer's layout, so the snapshot taken
    // next matches what later refused restores must leave.
    restore (processor, saved); // settings now in the writer's layout
    const auto before = snapshot (processor);

    // One byte past the limit; the log line shows the limit as 8388608 and this text as 8388609
    // bytes.
    const auto overLong = textOfBytes (maxPageTextBytes + 1, "[");
    for (auto* name : { "midiOutputsSettings", "chordName", "nextChordSettings", "tablature", "sketchpadNodes" })
    {
        const DiagLogCapture log;
        auto state = saved.createCopy();
        state.setProperty (name, overLong, nullptr);
        restore (processor, state);
        EXPECT_EQ (snapshot (processor), before) << name;
        EXPECT_EQ (log.linesStartingWith ("[State]"),
                   juce::StringArray ("[State] Not restored: " + juce::String (name) + ": 8388609 bytes, over the limit of 8388608 bytes"));
    }
}

// JUCE's tree reader takes time growing with the square of the property count (a million
// properties took minutes): such a state is refused before it is read.
TEST (SavedState, StatesWithVeryManyPropertiesAreRefused)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    fillEverything (processor);
    const auto before = snapshot (processor);

    // One property past 4096, and a million, are refused before reading; each logs one line.
    for (const int count : { 4097, 1000000 })
    {
        const DiagLogCapture log;
        const auto block = stateWithProperties (count);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (snapshot (processor), before) << count;
        EXPECT_EQ (log.linesStartingWith ("[State] Not restored").size(), 1) << count;
    }

    // Exactly 4096 unknown properties are accepted; the scale falls back to "major", which shows
    // the state was applied.
    auto accepted = stateWithProperties (4096);
    processor.setStateInformation (accepted.getData(), (int) accepted.getSize());
    EXPECT_EQ (processor.currentScaleClassName, "major");
}

// A state larger than any save writes is not even looked into.
TEST (SavedState, StatesOverTheSizeLimitAreRefusedWithALogLine)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    fillEverything (processor);
    const auto before = snapshot (processor);

    const DiagLogCapture log;
    // One byte past 64 MiB of zeros; the log gives the limit as 67108864 bytes.
    const juce::MemoryBlock block (64 * 1024 * 1024 + 1, true);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (processor), before);
    EXPECT_EQ (log.linesStartingWith ("[State]"),
               juce::StringArray ("[State] Not restored: 67108865 bytes, over the limit of 67108864 bytes"));
}

// Earlier versions read the page's JSON with JUCE's reader, which turned a "\ud800" escape
// into the bytes ED A0 80; such texts come back with U+FFFD for each byte of them.
TEST (SavedState, TextsThatAreNoUtf8ComeBackWithReplacementCharacters)
{
    const char surrogate[] = "C\xed\xa0\x80m\xed\xb0\x80\xed\xa0\xbd\xed\xb2\xa9";
    // The first three-byte sequence becomes three U+FFFD characters and the three after "m" become
    // nine, one per byte.
    const auto replaced = "C" + juce::String::repeatedString (juce::String::fromUTF8 ("\xef\xbf\xbd"), 3).toStdString() + "m"
                          + juce::String::repeatedString (juce::String::fromUTF8 ("\xef\xbf\xbd"), 9).toStdString();
    const auto raw = juce::String::fromUTF8 (surrogate);

    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    // The scale name goes through the same replacement as the three page texts.
    restore (processor, stateWith ({ { "chordName", raw }, { "tablature", raw }, { "nextChordSettings", raw }, { "scaleName", raw } }));
    EXPECT_EQ (processor.getCurrentChordName().toStdString(), replaced);
    EXPECT_EQ (processor.tablature.toStdString(), replaced);
    EXPECT_EQ (processor.nextChordSettings.toStdString(), replaced);
    EXPECT_EQ (processor.currentScaleClassName.toStdString(), replaced);
}
