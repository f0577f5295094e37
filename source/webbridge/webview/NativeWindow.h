#pragma once

namespace kestrune::web::native
{
// Window operations on native window handles (X11 window ids on Linux), for placing a web
// view's window inside another program window. Message thread only; a handle that names no
// window is ignored.

// Makes child a child window of parent; it is shown by the next setWindowBounds with show.
void setParent (void* child, void* parent);

struct Size
{
    int width = 0;
    int height = 0;
};

// Size of the window's inside; zero when it cannot be read.
Size getClientSize (void* window);

// Moves and sizes the window inside its parent, in pixels.
void setWindowBounds (void* window, int x, int y, int width, int height, bool show);
} // namespace kestrune::web::native
