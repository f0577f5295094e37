#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kestrune::testing_support
{
// The whole screen of the current X display (ImageMagick's import); an invalid image when
// it could not be taken.
juce::Image takeScreenshot();
} // namespace kestrune::testing_support
