#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrune::web
{
// The one line a plug-in window shows in place of its page when there is no view to show:
// white text, centred, on black. Both the Linux view area and the editor without a view
// draw it this way.
void drawViewMessage (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text);

// For a window whose web view could not be made: what this system lacks for one, when that
// is known, or else that the view could not start. Asks the system each time.
juce::String noViewMessage();
} // namespace kestrune::web
