/*
 * Tests the strict JSON reader and the helpers built on it. readStrictJson returns a value or an
 * error text; readStrictJsonArray hands top-level array elements to a callback until it returns
 * false, then only checks the rest. parseJson gives a void value on refusal, jsonToInt converts
 * values to int, writeJson writes text the reader takes back unchanged, and withValidUtf8 replaces
 * bad bytes. The last tests feed over-deep, malformed and huge texts through every processor
 * setter that takes JSON, and check that the state they had set stays.
 */
#include "ProcessorTestSupport.h"

#include "shared/StrictJson.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace kestrune;

namespace
{
// Builds depth opening tokens followed by as many closing ones; nested (2, "[", "]") gives "[[]]".
juce::String nested (int depth, const char* open, const char* close)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

// Texts JUCE's reader would recurse too deep on, overflow on, or read past the end of.
juce::StringArray hostileTexts()
{
    // Each text is either nested 100000 levels deep or ends in a minus sign followed by something
    // other than digits, some of them cut off mid-value.
    return { nested (100000, "[", "]"),
             "[" + nested (100000, "{\"a\":", "}"),
             "[" + juce::String::repeatedString ("[-],", 200) + "]",
             "[-x999999999999999999]",
             "[-\"9999999999999999999]",
             "[-.99999999999999999999]",
             "[-",
             "[1, -   ",
             "{\"a\":-" };
}
} // namespace

TEST (JsonReader, ReadsValuesLikeThePage)
{
    const auto read = readStrictJson (R"( {"a":[1,-2,3000000000,1.5,1e2,true,false,null,"\ud83c\udfb5\u00e9\/"],"":1} )");
    ASSERT_TRUE (read.ok()) << read.error;
    const auto& a = read.value["a"];
    EXPECT_TRUE (a[0].isInt());
    EXPECT_EQ ((int) a[1], -2);
    EXPECT_TRUE (a[2].isInt64());
    EXPECT_EQ ((juce::int64) a[2], 3000000000LL);
    EXPECT_TRUE (a[3].isDouble());
    EXPECT_TRUE (a[4].isDouble()) << "an exponent makes a double, as in the page's reader";
    EXPECT_TRUE (a[5].isBool());
    EXPECT_TRUE (a[7].isVoid());
    EXPECT_EQ (a[8].toString().toStdString(), "\xF0\x9F\x8E\xB5\xC3\xA9/");

    const auto deep = std::string (100000, '[');
    EXPECT_FALSE (readStrictJson (deep).ok());
    // Even balanced brackets are refused at 600 levels, which is beyond maxJsonNesting.
    EXPECT_FALSE (readStrictJson (std::string (600, '[') + std::string (600, ']')).ok());
}

TEST (JsonReader, RefusesWhatIsNotExactlyOneJsonValue)
{
    // Each text breaks one rule: empty or blank text, more than one value or trailing text, single
    // quotes, a leading zero, a bare or trailing decimal point, a plus sign, a lone minus, a
    // missing colon, a trailing comma, an unknown escape, a raw control character, overlong UTF-8,
    // a UTF-8-encoded surrogate, or a truncated literal.
    const char* const texts[] = { "", " ", "{} {}", "[1] x", "['a']", "[01]", "[1.]", "[.5]", "[+1]", "[-]",
                                  "{\"a\" 1}", "[1,]", "\"\\x\"", "\"\x01\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "nul" };
    for (const auto* text : texts)
        EXPECT_FALSE (readStrictJson (text).ok()) << text;
}

// Lone surrogates have no UTF-8 form; they read as U+FFFD, pairs as their character.
TEST (JsonReader, GivesValidUtf8ForEverySurrogateEscape)
{
    struct Case { const char* json; const char* utf8; };
    const Case cases[] = {
        { R"("\ud800")", "\xef\xbf\xbd" },
        { R"("\udc00x")", "\xef\xbf\xbdx" },
        { R"("\ud83c\udfb5")", "\xf0\x9f\x8e\xb5" },
        { R"("\ud83c\ud83c\udfb5")", "\xef\xbf\xbd\xf0\x9f\x8e\xb5" },
        { R"("\ud83c\u0041")", "\xef\xbf\xbd" "A" },
        { R"("\udfb5\ud83c")", "\xef\xbf\xbd\xef\xbf\xbd" },
        { R"("\ud83c")", "\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        const auto read = readStrictJson (c.json);
        ASSERT_TRUE (read.ok()) << c.json << ": " << read.error;
        EXPECT_EQ (read.value.toString().toStdString(), c.utf8) << c.json;
    }
    // Keys go through the same replacement as string values.
    const auto asKey = parseJson (R"({"\udc00":1})");
    ASSERT_NE (asKey.getDynamicObject(), nullptr);
    EXPECT_TRUE (asKey.hasProperty (juce::String::fromUTF8 ("\xef\xbf\xbd")));
}

// What the JSON writer produces, the reader takes back unchanged, control characters
// included (JUCE's own writer gives "\a" for U+0007, which is no JSON).
TEST (JsonReader, ReadsBackWhatTheWriterWrites)
{
    juce::String everyControl;
    // Collects every control character from U+0001 to U+001F, each of which the writer has to
    // escape.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        everyControl += juce::String::charToString (c);
    const auto value = parseJson (R"([{"a":[1,2.5,true,null]},"x"])");
    value.getArray()->add (everyControl + juce::String::fromUTF8 ("\xe2\x99\xaf\xf0\x9f\x8e\xb5\"\\/"));

    for (const bool compact : { true, false })
    {
        const auto written = writeJson (value, compact);
        EXPECT_FALSE (written.contains ("\\a")) << written;
        const auto read = readStrictJson (written.toStdString());
        ASSERT_TRUE (read.ok()) << read.error;
        // Writing what was read gives the same text back in both the compact and the spaced
        // layout, so nothing is lost either way.
        EXPECT_EQ (writeJson (read.value, compact), written);
        EXPECT_EQ (read.value[2].toString(), value[2].toString());
    }

    // Texts saved by earlier versions hold JUCE's "\a".
    EXPECT_EQ (parseJson (R"(["\a"])")[0].toString(), juce::String::charToString (7));
}

// Elements past the last one taken are only checked, yet refused exactly as when built.
TEST (JsonReader, ArrayElementsNotBuiltAreStillChecked)
{
    const std::string badElements[] = { "01", "1.", ".5", "+1", "-", "nul", "'a'", "[1,]", "{\"a\" 1}", "{\"a\":\"\\x\"}",
                                         "{\"\\x\":1}", "\"\\x\"", "\"\x01\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
                                         "\"\\u12\"", "\"open", std::string (maxJsonNesting, '[') + std::string (maxJsonNesting, ']') };
    for (const auto& bad : badElements)
    {
        const auto text = "[{\"a\":1}, 2, " + bad + ", 4]";
        int taken = 0;
        // The callback returns false after the first element, so 2, the bad element and 4 are only
        // scanned. The error must still equal the one from a full build.
        const auto read = readStrictJsonArray (text, [&] (const juce::var&) { return ++taken < 1; });
        const auto built = readStrictJson (text);
        EXPECT_FALSE (read.ok()) << text;
        EXPECT_EQ (read.error, built.error) << text;
        EXPECT_EQ (taken, 1) << text;
    }

    struct Case { const char* text; int stopAfter; std::vector<juce::String> taken; std::int64_t notBuilt; bool ok; };
    const Case cases[] = {
        { R"([1, "two", {"three": [3, "\u00e9", 1e400]}, [], null])", 2, { "1", "two" }, 3, true },
        { R"([1, "two"])", 5, { "1", "two" }, 0, true },
        { " [ ] ", 1, {}, 0, true },
        { "[1, 2] x", 1, { "1" }, 1, false },
        { "[1, 2", 1, { "1" }, 1, false },
        { R"({"a": [1]})", 1, {}, 0, false },
        { "2", 1, {}, 0, false },
    };
    for (const auto& c : cases)
    {
        std::vector<juce::String> taken;
        const auto read = readStrictJsonArray (c.text, [&] (const juce::var& element)
        {
            taken.push_back (element.isObject() ? "object" : element.toString());
            return (int) taken.size() < c.stopAfter;
        });
        EXPECT_EQ (read.ok(), c.ok) << c.text << ": " << read.error;
        EXPECT_EQ (taken, c.taken) << c.text;
        EXPECT_EQ (read.elementsNotBuilt, c.notBuilt) << c.text;
    }
}

TEST (JsonReader, RefusesWhatJucesReaderWouldMishandle)
{
    for (auto& text : hostileTexts())
        EXPECT_TRUE (parseJson (text).isVoid()) << text.substring (0, 40);
}

TEST (JsonReader, AcceptsWhatJsonMayReasonablyHold)
{
    struct Case { const char* text; const char* expectedJson; };
    const Case cases[] = {
        { "[9223372036854775807, -922337203685477580]", "[9223372036854775807, -922337203685477580]" },
        { "[0.12345678901234567890123, 1.5e-300, 2E+308, -3]", nullptr },
        { "[\"[[[[-\", \"{{{\", \"\\\"]]\"]", "[\"[[[[-\", \"{{{\", \"\\\"]]\"]" },
        { "[1700000000000]", "[1700000000000]" },
        { "[99999999999999999999, -99999999999999999999]", "[1.0e20, -1.0e20]" },
        { "[1e99999999999, -1E+400, 1.5E-00000000012345678901, -2e-400]", "[null, null, 0.0, -0.0]" },
    };
    for (auto& c : cases)
    {
        const auto parsed = parseJson (c.text);
        ASSERT_TRUE (parsed.isArray()) << c.text;
        if (c.expectedJson != nullptr)
            EXPECT_EQ (juce::JSON::toString (parsed, true), c.expectedJson);
    }
    EXPECT_TRUE (parseJson (nested (maxJsonNesting, "[", "]")).isArray());
    // The nesting limit is inclusive: exactly maxJsonNesting levels is read, one more is refused.
    EXPECT_TRUE (parseJson (nested (maxJsonNesting + 1, "[", "]")).isVoid());
}

TEST (JsonReader, ConvertsToIntWithoutOverflow)
{
    struct Case { juce::var value; int expected; };
    const Case cases[] = {
        { 5, 5 }, { 2.9, 2 }, { -2.9, -2 }, { 1e300, INT_MAX }, { -1e300, INT_MIN }, { std::nan (""), 0 },
        { "42abc", 42 }, { "  -7", -7 }, { "-2147483648", INT_MIN }, { "99999999999", 1215752191 }, { "x", 0 },
        { (juce::int64) 4294967301LL, 5 }, { true, 1 }, { juce::var(), 0 }, { juce::Array<juce::var> { 3 }, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (jsonToInt (c.value), c.expected) << c.value.toString();
}

TEST (JsonReader, EverySetterShrugsOffHostileAndHugeTexts)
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
    // The trailing 1 is not an object, so 50000 chords are taken, while every element counts as a
    // scale id, giving 50001. Pivot ids and outputs are not checked here.
    EXPECT_EQ (processor.availableChords.size(), 50000);
    EXPECT_EQ (processor.sketchpadNodes.size(), 10);
    EXPECT_EQ (processor.adjacentScaleIds.size(), 50001);
}

TEST (JsonReader, InvalidUtf8IsReplacedByteByByte)
{
    struct Case { const char* bytes; const char* expected; };
    const Case cases[] = {
        { "plain \xe2\x99\xaf", "plain \xe2\x99\xaf" },
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "a\xc0\xafz", "a\xef\xbf\xbd\xef\xbf\xbdz" },
        { "\xf0\x9f\x8e", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xff", "\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (withValidUtf8 (juce::String::fromUTF8 (c.bytes)).toStdString(), c.expected) << c.bytes;
}
