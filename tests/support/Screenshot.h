#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testing_support
{
// The whole screen of the current X display (ImageMagick's import); an invalid image when
// it could not be taken.
juce::Image takeScreenshot();
} // namespace testing_support
