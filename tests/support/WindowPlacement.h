#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace kestrune::testing_support
{
// Where the X server has an X11 window, relative to its parent window, in pixels; nothing
// when the window does not exist. Read over a connection of its own, so it sees only what
// other connections have already sent.
std::optional<juce::Rectangle<int>> placementInParent (unsigned long window);
} // namespace kestrune::testing_support
