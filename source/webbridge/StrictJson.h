#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

// Reads a text that is exactly one JSON value (RFC 8259), with optional white space around
// it. Unlike juce::JSON::parse it refuses any text after the value, single-quoted strings,
// malformed numbers and bytes that are not UTF-8. A number without fraction or exponent that
// fits 64 bits reads as an integer, any other number as a double; null reads as a void var.
struct JsonReadResult
{
    juce::var value;
    std::string error; // empty when the text was read

    bool ok() const noexcept { return error.empty(); }
};

JsonReadResult readStrictJson (std::string_view text);
