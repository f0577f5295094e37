#include "support/Screenshot.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace kestrune::testing_support
{
juce::Image takeScreenshot()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kestrune-screen", ".png");
    juce::ChildProcess import;
    EXPECT_TRUE (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }));
    EXPECT_TRUE (import.waitForProcessToFinish (15000));

    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}
} // namespace kestrune::testing_support
