/*
 * Tests the parameters OrvelleProcessor shows a host: their order, ids, names, default texts and
 * flags. It also checks the texts SketchpadNodeParameter gives for any float. With an owner
 * processor, that parameter names a sketchpad node by its labels, and it falls back to the plain
 * choice text past the end of the node list.
 */
#include "processor/OrvelleProcessor.h"
#include "processor/SketchpadNodeParameter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;

namespace
{
struct ParameterFixture : testing::Test
{
    // The processor is a member, so it is built with the fixture before SetUp runs.
    void SetUp() override { testing_support::processScratchFolder(); }
    OrvelleProcessor processor;
};
} // namespace

TEST_F (ParameterFixture, HostSeesSixParametersInOrderWithDefaults)
{
    struct Expected { const char* id; const char* name; const char* text; };
    const Expected expected[] = {
        { "scaleRoot", "Scale Root", "C" },        { "scaleClass", "Scale Class", "Diatonic" },
        { "nextChord", "Next Chord", "Off" },      { "rndAdjacent", "Rnd Adjacent", "Off" },
        { "rndPivot", "Rnd Pivot", "Off" },        { "sketchpadNode", "Sketchpad Node", "None" },
    };

    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        // getName is given room for 100 characters, so names come back whole.
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text) << expected[i].id;
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getLabel(), "");
    }

    EXPECT_EQ (processor.getScaleRootParameter()->choices, getRootNoteNames());
    EXPECT_EQ (processor.getScaleClassParameter()->choices, getScaleClassNames());
    // There are eleven choices: None and ten nodes.
    EXPECT_EQ (makeSketchpadNodeChoices().joinIntoString (","),
               "None,Node 1,Node 2,Node 3,Node 4,Node 5,Node 6,Node 7,Node 8,Node 9,Node 10");
}

TEST_F (ParameterFixture, SketchpadNodeTextNamesNodes)
{
    auto* parameter = dynamic_cast<SketchpadNodeParameter*> (processor.parameters.getParameter ("sketchpadNode"));
    ASSERT_NE (parameter, nullptr);
    // owner is an atomic pointer back to the processor; the texts below come from its nodes.
    EXPECT_EQ (parameter->owner.load(), &processor);

    SketchpadNode first;
    first.id = "n1";
    first.scaleLabel = "C Major";
    first.chordLabel = "Cmaj7";
    SketchpadNode second = first;
    second.chordLabel = {};
    SketchpadNode third;
    third.id = "n3";
    // One node has both labels, one has only the scale label, and one has neither.
    processor.sketchpadNodes = { first, second, third };

    struct Case { float value; int maxLength; const char* text; };
    // The cases fit an index of value × 10, rounded: 0.04 gives 0 and 0.05 gives 1. maxLength 8
    // cuts "1: C Major Cmaj7" to its first eight characters, and the row after shows the cut does
    // not stick. Index 3 has no labels and gives "3: ", while index 5, past the three nodes, gives
    // the plain "Node 5".
    const Case cases[] = {
        { 0.0f, 0, "None" },
        { 0.04f, 0, "None" },
        { 0.1f, 0, "1: C Major Cmaj7" },
        { 0.1f, 8, "1: C Maj" },
        { 0.1f, 0, "1: C Major Cmaj7" },
        { 0.2f, 0, "2: C Major" },
        { 0.3f, 0, "3: " },
        { 0.5f, 0, "Node 5" },
        { 1.0f, 0, "Node 10" },
        { 0.05f, 0, "1: C Major Cmaj7" }, // an exact half rounds up
    };
    for (auto& c : cases)
        EXPECT_EQ (parameter->getText (c.value, c.maxLength), c.text) << c.value << "/" << c.maxLength;

    EXPECT_EQ (processor.getSketchpadNodeLabel (0), "None");
    EXPECT_EQ (processor.getSketchpadNodeLabel (4), "Node 4");
    // getSketchpadNodeLabel takes the raw index. 4 lies past the nodes and -1 below them, and both
    // give "Node " followed by the number.
    EXPECT_EQ (processor.getSketchpadNodeLabel (-1), "Node -1");

    // Without an owner the plain choice texts remain.
    SketchpadNodeParameter unowned;
    EXPECT_EQ (unowned.getText (0.1f, 0), "Node 1");
    EXPECT_EQ (unowned.getText (1.0f, 0), "Node 10");
}

// A host may ask for the text of any float; it names one of the eleven choices.
TEST_F (ParameterFixture, SketchpadNodeTextOfValuesOutsideTheRange)
{
    auto* parameter = dynamic_cast<SketchpadNodeParameter*> (processor.parameters.getParameter ("sketchpadNode"));
    ASSERT_NE (parameter, nullptr);
    SketchpadNodeParameter unowned;

    const auto infinity = std::numeric_limits<float>::infinity();
    struct Case { float value; const char* text; };
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), "None" },
        { -infinity, "None" },
        { -1.0f, "None" },
        { -0.9f, "None" },
        { 1.01f, "Node 10" },
        { 2.0f, "Node 10" },
        { infinity, "Node 10" },
        { std::numeric_limits<float>::max(), "Node 10" },
        { std::numeric_limits<float>::lowest(), "None" },
    };
    // The owned and unowned parameters map these values alike. NaN and anything below zero give
    // None, and anything above one gives Node 10.
    for (auto* candidate : { parameter, &unowned })
        for (auto& c : cases)
            EXPECT_EQ (candidate->getText (c.value, 0), c.text) << c.value;
}
