#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune
{
// The one reader for JSON texts from outside: the page's messages and script results, and
// the texts kept in a saved state. Every such text is read here, never with
// juce::JSON::parse, whose reader recurses without limit, overflows on long integers and
// ignores text after the value.
//
// A text is read when it is exactly one JSON value (RFC 8259) with optional white space
// around it. Refused: text after the value, single-quoted strings, malformed numbers, bytes
// that are not UTF-8 and nesting deeper than maxJsonNesting. A lone surrogate escape reads
// as U+FFFD, since it has no UTF-8 form. The escape "\a", which juce::JSON::toString writes
// for U+0007, is read too, so that texts saved by earlier versions stay readable. A number
// without fraction or exponent that fits 64 bits reads as an integer, any other number as a
// double; null reads as a void var.

// JUCE's writer and the release of a parsed value recurse once per level of nesting.
constexpr int maxJsonNesting = 64;

struct JsonReadResult
{
    juce::var value;
    std::string error; // empty when the text was read

    bool ok() const noexcept { return error.empty(); }
};

JsonReadResult readStrictJson (std::string_view text);

struct JsonArrayReadResult
{
    std::string error;                 // empty when the text was read
    std::int64_t elementsNotBuilt = 0; // after takeElement declined: checked only

    bool ok() const noexcept { return error.empty(); }
};

// Reads a text that must be one JSON array, read and refused as by readStrictJson, handing
// its elements to takeElement in order as they are read. Once takeElement returns false the
// later elements are only checked, never built: a long array then costs the time to look at
// it and no memory. A text whose value is no array is refused; after a refusal the elements
// already handed over stand for nothing.
JsonArrayReadResult readStrictJsonArray (std::string_view text, const std::function<bool (const juce::var& element)>& takeElement);

// The value of a text, or void when it is not read (as juce::JSON::parse gives for a text
// that is not JSON).
juce::var parseJson (const juce::String& text);

// juce::var's conversion to int, except where JUCE's overflows: doubles outside the int
// range saturate (NaN gives 0) and numeric texts wrap instead of overflowing.
int jsonToInt (const juce::var& value);

// The text with every byte that does not belong to a UTF-8 sequence (surrogates, which
// JUCE's own JSON reader wrote for "\ud800" escapes, included) replaced by U+FFFD.
juce::String withValidUtf8 (const juce::String& text);

// juce::JSON::toString in JUCE's layout, except that U+0007 is written as "\u0007" rather
// than JUCE's "\a", which is no JSON.
juce::String writeJson (const juce::var& value, bool allOnOneLine = false);
} // namespace kestrune
