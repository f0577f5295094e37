/*
 * Tests PageJson. parse refuses texts nested past maxDepth, texts with runaway numbers and texts
 * cut off inside a value, each refusal coming back as a void var, and it accepts ordinary arrays.
 * toInt turns any var into an int. The last test feeds every refused text and a very large list to
 * each processor setter and checks what each one keeps.
 */
#include "ProcessorTestSupport.h"

#include "processor/PageJson.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{
// Gives depth copies of open followed by depth copies of close: nested (2, "[", "]") is "[[]]".
juce::String nested (int depth, const char* open, const char* close)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

// Texts JUCE's reader would recurse too deep on, overflow on, or read past the end of.
juce::StringArray hostileTexts()
{
    // Two texts nest 100000 deep. The rest hold numbers with too many digits, a sign without
    // digits or a huge exponent, or end right after a sign.
    return { nested (100000, "[", "]"),
             "[" + nested (100000, "{\"a\":", "}"),
             "[" + juce::String::repeatedString ("[-],", 200) + "]",
             "[99999999999999999999]",
             "[-x999999999999999999]",
             "[-\"9999999999999999999]",
             "[-.99999999999999999999]",
             "[1e99999999999]",
             "[1.5E-00000000012345678901]",
             "[-",
             "[1, -   ",
             "{\"a\":-" };
}
} // namespace

TEST (PageJson, RefusesWhatJucesReaderWouldMishandle)
{
    for (auto& text : hostileTexts())
        EXPECT_TRUE (PageJson::parse (text).isVoid()) << text.substring (0, 40);
}

TEST (PageJson, AcceptsWhatJsonMayReasonablyHold)
{
    struct Case { const char* text; const char* expectedJson; };
    // int64 limits survive exactly, and long fractions and extreme exponents still parse; a null
    // expected text means only the array is checked. Single-quoted strings come back
    // double-quoted, and brackets inside strings do not count as nesting.
    const Case cases[] = {
        { "[9223372036854775807, -922337203685477580]", "[9223372036854775807, -922337203685477580]" },
        { "[0.12345678901234567890123, 1.5e-300, 2E+308, -3]", nullptr },
        { "[\"[[[[-\", '{{{', \"\\\"]]\"]", "[\"[[[[-\", \"{{{\", \"\\\"]]\"]" },
        { "[1700000000000]", "[1700000000000]" },
    };
    for (auto& c : cases)
    {
        const auto parsed = PageJson::parse (c.text);
        ASSERT_TRUE (parsed.isArray()) << c.text;
        if (c.expectedJson != nullptr)
            EXPECT_EQ (juce::JSON::toString (parsed, true), c.expectedJson);
    }
    // Exactly maxDepth nested arrays are accepted, and one more level is refused.
    EXPECT_TRUE (PageJson::parse (nested (PageJson::maxDepth, "[", "]")).isArray());
    EXPECT_TRUE (PageJson::parse (nested (PageJson::maxDepth + 1, "[", "]")).isVoid());
}

TEST (PageJson, ConvertsToIntWithoutOverflow)
{
    struct Case { juce::var value; int expected; };
    // Doubles truncate toward zero and clamp to the int range, and NaN gives 0. Strings read their
    // leading integer. "99999999999", like the int64 4294967301 (2^32 + 5), keeps only its low 32
    // bits. true gives 1, and void and arrays give 0.
    const Case cases[] = {
        { 5, 5 }, { 2.9, 2 }, { -2.9, -2 }, { 1e300, INT_MAX }, { -1e300, INT_MIN }, { std::nan (""), 0 },
        { "42abc", 42 }, { "  -7", -7 }, { "-2147483648", INT_MIN }, { "99999999999", 1215752191 }, { "x", 0 },
        { (juce::int64) 4294967301LL, 5 }, { true, 1 }, { juce::var(), 0 }, { juce::Array<juce::var> { 3 }, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (PageJson::toInt (c.value), c.expected) << c.value.toString();
}

TEST (PageJson, EverySetterShrugsOffHostileAndHugeTexts)
{
    ProcessorOnRecordingMidi fixture;
    auto& processor = fixture.make();
    processor.setAvailableChords (R"([{"name":"A"}])");
    processor.setMidiOutputsSettings (R"([{"type":3,"outputPortId":"p"}])");
    processor.setSketchpadNodes (R"([{"id":"n"}])");
    processor.setAvailableScales (R"(["c_diatonic"])");
    processor.setAvailablePivotModulations (R"(["octatonic_2"])");

    const std::function<void (const juce::String&)> setters[] = {
        [&] (auto& t) { processor.setAvailableChords (t); },
        [&] (auto& t) { processor.setSketchpadNodes (t); },
        [&] (auto& t) { processor.setAvailableScales (t); },
        [&] (auto& t) { processor.setAvailablePivotModulations (t); },
        [&] (auto& t) { processor.setMidiOutputsSettings (t); processor.setMidiOutputsSettings (R"([{"type":3,"outputPortId":"p"}])"); },
    };
    for (auto& text : hostileTexts())
        for (auto& set : setters)
            set (text);

    EXPECT_EQ (processor.availableChords.size(), 1);
    EXPECT_EQ (processor.sketchpadNodes.size(), 1);
    EXPECT_EQ (processor.adjacentScaleIds.size(), 1);
    EXPECT_EQ (processor.pivotScaleIds.size(), 1);
    EXPECT_EQ (processor.getOutputConfigCount(), 1);

    // A huge list is taken whole (the nodes stop at ten).
    const auto huge = "[" + juce::String::repeatedString (R"({"id":"x","name":"y","type":3,"outputPortId":"p"},)", 50000) + "1]";
    for (auto& set : setters)
        set (huge);
    EXPECT_EQ (processor.availableChords.size(), 50000);
    EXPECT_EQ (processor.sketchpadNodes.size(), 10);
    EXPECT_EQ (processor.adjacentScaleIds.size(), 50001);
}
