#pragma once

namespace kestrune::gui_test
{
// A host program keeps running through X protocol errors (JUCE's standalone shell installs
// such a handler; a plug-in relies on its host's). Without a window manager, as under Xvfb,
// JUCE asks for window-manager properties whose atoms do not exist yet.
void ignoreXErrors();
} // namespace kestrune::gui_test
