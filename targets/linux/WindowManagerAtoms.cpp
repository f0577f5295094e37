// JUCE's X11 layer looks up the window manager's atoms (WM_PROTOCOLS, WM_DELETE_WINDOW and
// a few more) only if they already exist on the X server. On a display where no client has
// made them yet (a fresh server, or a window manager started after the program), its window
// then lists no WM_PROTOCOLS, and the window manager's close is ignored. The standalone
// program makes them before JUCE starts, so its window can always be closed like any other.
#include <X11/Xlib.h>

namespace kestrune
{
namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
        constexpr int count = (int) (sizeof (names) / sizeof (names[0]));
        Atom atoms[count] {};
        XInternAtoms (display, const_cast<char**> (names), count, False, atoms);

        // The connection stays open: a server that resets when its last client leaves (as
        // Xvfb does) would forget the atoms before JUCE connects.
        connection = display;
    }

    Display* connection = nullptr;
};

// Before main, and so before JUCE's window system looks the atoms up.
const WindowManagerAtoms windowManagerAtoms;
} // namespace
} // namespace kestrune
