#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{
// Assigns a text where the audio thread may run. Assigning can free the old text (when
// this was its last holder), and freeing is a heap operation the audio thread must not do,
// so there the old text is handed to the background writer, which lets go of it.
void assignText (juce::String& target, const juce::String& value);
} // namespace kestrune
