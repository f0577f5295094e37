#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace kestrune::web
{
// Parses JSON text as the browser writes it. A number written without fraction or exponent
// that fits a 64-bit integer becomes an int64 var, any other number a double; null becomes
// a void var. Empty when the text is not JSON.
std::optional<juce::var> parseJson (std::string_view text);
} // namespace kestrune::web
