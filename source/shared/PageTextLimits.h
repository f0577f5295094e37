#pragma once

#include <cstddef>

namespace kestrune
{
// Limits on what the page may hand over, shared by every layer that receives page texts.

// One page text: the data of one page message, or one text that the saved state keeps.
// Longer texts are refused where they arrive, with a log line, so that everything the
// processor holds can also be saved and read back.
constexpr std::size_t maxPageTextBytes = 8 * 1024 * 1024;

// One poll takes at most this many records from the page's queue, and at most this many
// UTF-16 code units of their JSON text (but always at least one record); the rest waits for
// the next poll. The drain script holds the same two numbers.
constexpr int maxRecordsPerDrain = 64;
constexpr std::size_t maxDrainJsonUnits = 24 * 1024 * 1024;
} // namespace kestrune
