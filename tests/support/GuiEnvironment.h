#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace kestrune::testing_support
{
// Brings up JUCE's GUI side once per test program, its message loop on the test's main
// thread. On X11 the program keeps running through X protocol errors, as a host does.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace kestrune::testing_support
