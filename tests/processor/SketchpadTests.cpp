/*
 * Tests the sketchpad node list of OrvelleProcessor and the free functions readSketchpadNodes and
 * writeSketchpadNodes. The fixture makes a processor and records announced node selections through
 * the third notification callback. It also counts host parameter notifications and loads three
 * nodes, n1, n2 and n2, before one block. The tests cover the reader's limits and skipping rules
 * and the saved form's round trip. They also cover which text replaces or clears the nodes and how
 * page selection moves the sketchpadNode parameter without being announced back. The last tests
 * check how scale lists and stored texts are taken.
 */
#include "ProcessorTestSupport.h"

#include "processor/PageLists.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
juce::String nodeObject (const juce::String& id)
{
    // Builds one node object with the given id and fixed values for every other field; ids here
    // need no escaping.
    return "{\"id\":\"" + id + "\",\"scaleId\":\"c_diatonic\",\"scaleLabel\":\"C Diatonic\",\"chordName\":\"C\",\"chordLabel\":\"I\",\"root\":0}";
}

juce::StringArray ids (const juce::Array<SketchpadNode>& nodes)
{
    juce::StringArray result;
    for (auto& n : nodes)
        result.add (n.id);
    return result;
}

// Counts what the host hears of parameter changes.
struct HostNotifications : juce::AudioProcessorListener
{
    // Keeps the index of each parameter change the processor reports, so tests can count what
    // reached the host.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::Array<int> changed;
};

struct SketchpadFixture : ::testing::Test
{
    void SetUp() override
    {
        auto& p = fixture.make();
        // Announcements arrive as an index and a node id and are stored as "index:id" for
        // comparison.
        p.setNotificationCallbacks (nullptr, nullptr, [this] (int k, const juce::String& id) { announced.add (juce::String (k) + ":" + id); });
        p.addListener (&host);
        // A duplicate id is kept as its own node, so the list holds three.
        p.setSketchpadNodes ("[" + nodeObject ("n1") + "," + nodeObject ("n2") + "," + nodeObject ("n2") + "]");
        runBlock (p);
    }

    void TearDown() override { fixture.processor->removeListener (&host); }

    OrvelleProcessor& processor() { return *fixture.processor; }

    ProcessorOnRecordingMidi fixture;
    HostNotifications host;
    juce::StringArray announced;
};
} // namespace

TEST (SketchpadNodeReading, KeepsTheFirstTenNodesWithAnId)
{
    juce::StringArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.add (nodeObject ("id" + juce::String (i)));
    // Of twelve valid nodes, only the first ten are kept.
    const auto first = readSketchpadNodes ("[" + twelve.joinIntoString (",") + "]");
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (ids (*first), juce::StringArray ({ "id1", "id2", "id3", "id4", "id5", "id6", "id7", "id8", "id9", "id10" }));

    // Non-objects, objects without an id and an empty id are skipped. A numeric id 7 becomes "7"
    // and the text root "4" becomes 4. Missing fields default to 0 or empty text.
    const auto mixed = readSketchpadNodes (R"([5,{"scaleId":"x"},{"id":""},{"id":"a","chordLabel":"V"},{"id":7,"root":"4"}])");
    ASSERT_TRUE (mixed.has_value());
    ASSERT_EQ (ids (*mixed), juce::StringArray ({ "a", "7" }));
    EXPECT_EQ ((*mixed)[0].root, 0);
    EXPECT_EQ ((*mixed)[0].scaleLabel, "");
    EXPECT_EQ ((*mixed)[0].chordLabel, "V");
    EXPECT_EQ ((*mixed)[1].root, 4);

    // A top-level object and malformed JSON both give no value, which differs from an empty list.
    EXPECT_FALSE (readSketchpadNodes (R"({"id":"a"})").has_value());
    EXPECT_FALSE (readSketchpadNodes ("[{").has_value());
}

TEST (SketchpadNodeReading, SavedFormReadsBackTheSameNodes)
{
    juce::Array<SketchpadNode> nodes;
    nodes.add ({ "a", "c_diatonic", "C Diatonic", "Cmaj7", "I7", 0 });
    // The id holds a quote, an apostrophe and a backslash to exercise escaping, and the negative
    // root must come back unclamped.
    nodes.add ({ "b\"'\\", "octatonic_2", "", "", "", -5 });
    const auto text = writeSketchpadNodes (nodes);
    EXPECT_TRUE (text.contains ("\n")); // JUCE's layout, not one line
    const auto read = readSketchpadNodes (text);
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->size(), 2);
    EXPECT_EQ ((*read)[1].id, nodes[1].id);
    EXPECT_EQ ((*read)[1].root, -5);
    EXPECT_EQ ((*read)[0].chordName, "Cmaj7");
    // The written fields keep a fixed order: id before scaleId, and chordLabel before root.
    EXPECT_LT (text.indexOf ("\"id\""), text.indexOf ("\"scaleId\""));
    EXPECT_LT (text.indexOf ("\"chordLabel\""), text.indexOf ("\"root\""));
}

TEST_F (SketchpadFixture, BadTextKeepsNodesAndEmptyArrayEmptiesThem)
{
    // Non-JSON, a lone object and empty text all leave the three nodes in place.
    for (auto* bad : { "not json", R"({"id":"x"})", "" })
    {
        processor().setSketchpadNodes (bad);
        EXPECT_EQ (processor().sketchpadNodes.size(), 3) << bad;
    }
    processor().setSketchpadNodes ("[]");
    EXPECT_TRUE (processor().sketchpadNodes.isEmpty());
}

TEST_F (SketchpadFixture, PageSelectionMovesTheParameterWithoutEcho)
{
    // The parameter index is the node's position plus one, with 0 meaning none. The first n2 is at
    // position 1, so the index is 2.
    processor().selectSketchpadNodeById ("n2"); // two nodes hold n2: the first counts
    EXPECT_EQ (choiceIndex (processor(), ParameterIds::sketchpadNode), 2);
    EXPECT_EQ (host.changed.size(), 1);
    // The flag marks the move as coming from the page, so the following blocks do not announce it
    // back as a host change.
    EXPECT_TRUE (processor().suppressSketchpadEcho);
    EXPECT_EQ (processor().lastSketchpadIndex, 2);

    // After two blocks nothing was announced and the flag has been cleared.
    runBlock (processor());
    runBlock (processor());
    EXPECT_TRUE (announced.isEmpty());
    EXPECT_FALSE (processor().suppressSketchpadEcho);

    // The same index again: the host hears nothing, the bookkeeping is set all the same.
    processor().selectSketchpadNodeById ("n2");
    EXPECT_EQ (host.changed.size(), 1);
    EXPECT_TRUE (processor().suppressSketchpadEcho);

    runBlock (processor());
    // An unknown id moves nothing and leaves the flag clear.
    processor().selectSketchpadNodeById ("unknown");
    EXPECT_FALSE (processor().suppressSketchpadEcho);
    EXPECT_EQ (choiceIndex (processor(), ParameterIds::sketchpadNode), 2);

    // An empty id selects index 0, which is a real change and reaches the host.
    processor().selectSketchpadNodeById ("");
    EXPECT_EQ (choiceIndex (processor(), ParameterIds::sketchpadNode), 0);
    EXPECT_EQ (processor().lastSketchpadIndex, 0);
    EXPECT_EQ (host.changed.size(), 2);
    runBlock (processor());
    EXPECT_TRUE (announced.isEmpty());

    // The host's own move is announced, with the node's label in its value text.
    setChoiceIndex (processor(), ParameterIds::sketchpadNode, 1);
    runBlock (processor());
    EXPECT_EQ (announced, juce::StringArray ({ "1:n1" }));
    auto* parameter = processor().parameters.getParameter (ParameterIds::sketchpadNode);
    EXPECT_EQ (parameter->getCurrentValueAsText(), "1: C Diatonic I");
}

TEST_F (SketchpadFixture, ScaleListsKeepNonEmptyTextsAndIgnoreNonLists)
{
    // Numbers and booleans become text (5 becomes "5", true becomes "1"), empty strings are
    // dropped and duplicates kept.
    processor().setAvailableScales (R"(["c_diatonic",5,"","c_diatonic",true])");
    EXPECT_EQ (processor().adjacentScaleIds, juce::StringArray ({ "c_diatonic", "5", "c_diatonic", "1" }));
    // A non-array leaves the previous list of four untouched.
    processor().setAvailableScales (R"({"a":"c_diatonic"})");
    EXPECT_EQ (processor().adjacentScaleIds.size(), 4);
    // A list of only empty strings clears the list.
    processor().setAvailableScales (R"(["",""])");
    EXPECT_TRUE (processor().adjacentScaleIds.isEmpty());

    // Pivot ids are kept apart from adjacent scales, and unparseable text leaves the previous
    // pivot list.
    processor().setAvailablePivotModulations (R"(["octatonic_2"])");
    processor().setAvailablePivotModulations ("[");
    EXPECT_EQ (processor().pivotScaleIds, juce::StringArray ({ "octatonic_2" }));
    EXPECT_TRUE (processor().adjacentScaleIds.isEmpty());
}

TEST_F (SketchpadFixture, StoredTextsAreKeptExactlyAsReceived)
{
    // Both texts are stored verbatim without parsing, including malformed JSON and the empty
    // string.
    processor().storeNextChordSettings ("{ \"mode\" : 1 ");
    processor().storeTablature ("anything");
    EXPECT_EQ (processor().nextChordSettings, "{ \"mode\" : 1 ");
    EXPECT_EQ (processor().tablature, "anything");
    processor().storeNextChordSettings ("");
    EXPECT_EQ (processor().nextChordSettings, "");
}
