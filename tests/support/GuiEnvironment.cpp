#include "support/GuiEnvironment.h"

#ifndef _WIN32
 #include "support/XErrorHandling.h"
 #include <sys/prctl.h>
#endif

namespace kestrune::testing_support
{
void GuiEnvironment::SetUp()
{
    initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
#ifndef _WIN32
    gui_test::ignoreXErrors();

    // The web view program leaves the process that starts it; adopting it keeps it, and its
    // WebKit processes, among this program's descendants, where the tests look for them.
    prctl (PR_SET_CHILD_SUBREAPER, 1);
#endif
}

void GuiEnvironment::TearDown() { initialiser.reset(); }
} // namespace kestrune::testing_support
