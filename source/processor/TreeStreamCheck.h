#pragma once

#include <cstddef>

namespace kestrune
{
// True when the bytes hold exactly one juce::ValueTree in the format of
// juce::ValueTree::writeToStream and nothing after it: a non-empty type, counts and sizes
// that fit the bytes, texts that are valid UTF-8 ending in a NUL, value kinds that the
// format knows, nesting no deeper than a few levels, and no more than maxProperties
// properties in all its trees together. JUCE's own reader trusts its input (it reserves
// memory for any child count and loops over any property count) and takes time that grows
// with the square of the property count, so bytes are checked with this before they are
// handed to it.
bool isWellFormedValueTreeStream (const void* data, size_t numBytes, int maxProperties);
} // namespace kestrune
