/*
 * Places native windows on X11 through GDK's display connection. Each operation first makes sure
 * GTK has started, and does nothing when it has not or when a handle is null. Windows that GTK
 * owns in this process are moved and shown through GTK. Any other window is changed with direct
 * Xlib calls inside a GDK error trap, so an X error for a window that has gone is dropped instead
 * of ending the process.
 */
#include "webbridge/webview/NativeWindow.h"

#include "webbridge/webview/WebEngine.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdint>

namespace kestrune::web::native
{
namespace
{
::Window toXWindow (void* handle)
{
    // The handle carries the X window id itself, not a pointer to one.
    return (::Window) reinterpret_cast<std::uintptr_t> (handle);
}

GdkDisplay* gtkDisplay()
{
    return engine::startGtk() ? gdk_display_get_default() : nullptr;
}

// The GTK window of this process behind the handle, if any; such windows are moved and
// shown through GTK so that it keeps track of them.
GtkWindow* gtkWindowFor (GdkDisplay* display, void* handle)
{
    // Only windows this display already knows have a GdkWindow; a foreign id gives null.
    auto* gdkWindow = gdk_x11_window_lookup_for_display (display, toXWindow (handle));

    if (gdkWindow == nullptr)
        return nullptr;

    gpointer widget = nullptr;
    gdk_window_get_user_data (gdkWindow, &widget);
    // Only a toplevel GtkWindow counts; a window behind any other widget goes through plain X
    // calls.
    return widget != nullptr && GTK_IS_WINDOW (widget) ? GTK_WINDOW (widget) : nullptr;
}

// Runs X calls whose failure (a window that has gone) must not abort the process.
template <typename Fn>
void withErrorsIgnored (GdkDisplay* display, Fn&& fn)
{
    gdk_x11_display_error_trap_push (display);
    fn (gdk_x11_display_get_xdisplay (display));
    // Errors raised inside fn are discarded instead of reported.
    gdk_x11_display_error_trap_pop_ignored (display);
}
} // namespace

void setParent (void* child, void* parent)
{
    auto* display = gtkDisplay();

    if (display == nullptr || child == nullptr || parent == nullptr)
        return;

    withErrorsIgnored (display, [&] (Display* xDisplay)
    {
        // Placed at the parent's top-left corner; its real position and size come later from
        // setWindowBounds.
        XReparentWindow (xDisplay, toXWindow (child), toXWindow (parent), 0, 0);
        XFlush (xDisplay);
    });
}

Size getClientSize (void* window)
{
    auto* display = gtkDisplay();
    Size size;

    if (display == nullptr || window == nullptr)
        return size;

    gdk_x11_display_error_trap_push (display);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;

    // XGetGeometry returns zero on failure, leaving the size at 0 by 0.
    if (XGetGeometry (gdk_x11_display_get_xdisplay (display), toXWindow (window), &root, &x, &y, &width, &height, &border, &depth) != 0)
        size = { (int) width, (int) height };

    gdk_x11_display_error_trap_pop_ignored (display);
    return size;
}

void setWindowBounds (void* window, int x, int y, int width, int height, bool show)
{
    auto* display = gtkDisplay();

    // Zero or negative sizes are refused here, since X does not accept a zero-sized window.
    if (display == nullptr || window == nullptr || width <= 0 || height <= 0)
        return;

    if (auto* gtkWindow = gtkWindowFor (display, window))
    {
        gtk_window_move (gtkWindow, x, y);
        gtk_window_resize (gtkWindow, width, height);

        // show_all also shows the web view inside the window, not only the window.
        if (show)
            gtk_widget_show_all (GTK_WIDGET (gtkWindow));

        return;
    }

    withErrorsIgnored (display, [&] (Display* xDisplay)
    {
        XMoveResizeWindow (xDisplay, toXWindow (window), x, y, (unsigned) width, (unsigned) height);

        // Nothing here hides a window, so show false leaves it as visible or hidden as it was.
        if (show)
            XMapWindow (xDisplay, toXWindow (window));

        XFlush (xDisplay);
    });
}
} // namespace kestrune::web::native
