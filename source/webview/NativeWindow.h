#pragma once

namespace kestrune::web::native
{
// Window operations on native window handles, for placing a web view's window inside another
// program window. On Windows these are HWNDs; on Linux a parent is the native handle of a
// JUCE window and a child is the handle a view reports (the X11 window of its embedded area),
// and sizes are JUCE's logical units. Message thread only; a handle that names no window is
// ignored.

// Makes child a child window of parent, shown at once.
void setParent (void* child, void* parent);

struct Size
{
    int width = 0;
    int height = 0;
};

// Size of the window's inside; zero when it cannot be read.
Size getClientSize (void* window);

// Moves and sizes the window inside its parent; only for a web view's window.
void setWindowBounds (void* window, int x, int y, int width, int height, bool show);
} // namespace kestrune::web::native
