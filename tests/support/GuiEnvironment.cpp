#include "support/GuiEnvironment.h"

#ifndef _WIN32
 #include "support/XErrorHandling.h"
#endif

namespace kestrune::testing_support
{
void GuiEnvironment::SetUp()
{
    initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
#ifndef _WIN32
    gui_test::ignoreXErrors();
#endif
}

void GuiEnvironment::TearDown() { initialiser.reset(); }
} // namespace kestrune::testing_support
