#pragma once

#include <juce_core/juce_core.h>

// Reading JSON texts that come from the page or from a saved state, which may hold
// anything at all.
namespace PageJson
{
// JUCE's reader, its writer and the release of a parsed value all recurse once per level
// of nesting, so deeper texts are refused before they reach them.
constexpr int maxDepth = 64;

// juce::JSON::parse, except that it gives void (as for a text that is not JSON) for texts
// that JUCE's reader would mishandle: nesting deeper than maxDepth, integers or exponents
// too long for its accumulators, and a trailing "-" that makes it read past the end.
juce::var parse (const juce::String& text);

// juce::var's conversion to int, except where JUCE's overflows: doubles outside the int
// range saturate (NaN gives 0) and numeric texts wrap instead of overflowing.
int toInt (const juce::var& value);
} // namespace PageJson
