#include "webbridge/webview/NativeWindow.h"

#include "webbridge/webview/WebEngine.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

namespace kestrune::web::native
{
namespace
{
::Window toXWindow (void* handle)
{
    return (::Window) reinterpret_cast<std::uintptr_t> (handle);
}

GdkDisplay* gtkDisplay()
{
    return engine::startGtk() ? gdk_display_get_default() : nullptr;
}

// The GTK window of this process behind the handle, if any; it is moved and shown through
// GTK so that GTK keeps track of it.
GtkWindow* gtkWindowFor (GdkDisplay* display, void* handle)
{
    auto* gdkWindow = gdk_x11_window_lookup_for_display (display, toXWindow (handle));

    if (gdkWindow == nullptr)
        return nullptr;

    gpointer widget = nullptr;
    gdk_window_get_user_data (gdkWindow, &widget);
    return widget != nullptr && GTK_IS_WINDOW (widget) ? GTK_WINDOW (widget) : nullptr;
}

// Runs X calls whose failure (a window that has gone) must not abort the process.
template <typename Fn>
void withErrorsIgnored (GdkDisplay* display, Fn&& fn)
{
    gdk_x11_display_error_trap_push (display);
    fn (gdk_x11_display_get_xdisplay (display));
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

    if (XGetGeometry (gdk_x11_display_get_xdisplay (display), toXWindow (window), &root, &x, &y, &width, &height, &border, &depth) != 0)
        size = { (int) width, (int) height };

    gdk_x11_display_error_trap_pop_ignored (display);
    return size;
}

void setWindowBounds (void* window, int x, int y, int width, int height, bool show)
{
    auto* display = gtkDisplay();
    auto* gtkWindow = display != nullptr && window != nullptr ? gtkWindowFor (display, window) : nullptr;

    if (gtkWindow == nullptr)
        return;

    // GTK counts in its own units, which are larger than pixels on a scaled display. Windows
    // cannot be empty: one placed before its parent has a size is still shown.
    const auto scale = std::max (1, gtk_widget_get_scale_factor (GTK_WIDGET (gtkWindow)));
    gtk_window_move (gtkWindow, x / scale, y / scale);
    gtk_window_resize (gtkWindow, std::max (1, width / scale), std::max (1, height / scale));

    if (show)
        gtk_widget_show_all (GTK_WIDGET (gtkWindow));
}
} // namespace kestrune::web::native
