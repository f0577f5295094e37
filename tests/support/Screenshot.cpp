#include "support/Screenshot.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestrune::testing_support
{
juce::Image takeScreenshot()
{
    // Made here and now, so that no other process taking a screenshot at the same moment
    // (a test run beside this one) picks the same name.
    auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-screen-XXXXXX.png")
                    .getFullPathName().toStdString();
    const int fd = mkstemps (path.data(), 4);
    EXPECT_GE (fd, 0) << path;
    if (fd < 0)
        return {};
    ::close (fd);
    const juce::File file (path);
    juce::ChildProcess import;
    EXPECT_TRUE (import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }));
    EXPECT_TRUE (import.waitForProcessToFinish (15000));

    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}
} // namespace kestrune::testing_support
