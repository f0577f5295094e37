#pragma once

#include <juce_core/juce_core.h>

// "v<version> | <date> <time>" of this build, as the compiler fixed them.
juce::String buildBadgeText();
