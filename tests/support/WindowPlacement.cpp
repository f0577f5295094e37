/*
 * Asks the X server for a window's geometry over a connection opened and closed for this one call.
 */
#include "support/WindowPlacement.h"

#include <X11/Xlib.h>

namespace kestrune::testing_support
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

std::optional<juce::Rectangle<int>> placementInParent (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    // The handler swallows the error that a missing window raises, so the failure shows only as a
    // zero return. The previous handler is put back at once.
    const auto previous = XSetErrorHandler (ignoreError);
    XWindowAttributes attributes {};
    const bool found = XGetWindowAttributes (display, (Window) window, &attributes) != 0;
    XSetErrorHandler (previous);
    XCloseDisplay (display);

    if (! found)
        return std::nullopt;

    return juce::Rectangle<int> (attributes.x, attributes.y, attributes.width, attributes.height);
}
} // namespace kestrune::testing_support
