/*
 * Drops GTK's desktop scale and fits a plug window and its web view to the editor, splitting the
 * pixel ratio into a whole window scale and a page zoom.
 */
#include "webview/helper/ViewScale.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace kestrune::web::helper
{
void ignoreDesktopScaleVariables()
{
    g_setenv ("GDK_SCALE", "1", TRUE);
    g_unsetenv ("GDK_DPI_SCALE");
}

void fitViewToEditor (GtkWidget* plug, WebKitWebView* view, int widthPixels, int heightPixels, int width)
{
    widthPixels = std::max (1, widthPixels);
    heightPixels = std::max (1, heightPixels);
    // Pixels per editor unit, for example 1944 pixels over 1296 units gives 1.5, so the device
    // scale is 1 and the zoom is 1.5.
    const double scale = width > 0 ? (double) widthPixels / (double) width : 1.0;

    // A scale a hair below a whole number (rounding) still counts as that number.
    const int deviceScale = std::max (1, (int) std::floor (scale + 0.01));
    auto* display = gtk_widget_get_display (plug);

    if (GDK_IS_X11_DISPLAY (display) && gtk_widget_get_scale_factor (plug) != deviceScale)
        gdk_x11_display_set_window_scale (display, deviceScale);

    const double zoom = scale / deviceScale;
    if (std::abs (webkit_web_view_get_zoom_level (view) - zoom) > 1.0e-6)
        webkit_web_view_set_zoom_level (view, zoom);

    // GTK sizes the window in scaled units, so the pixel sizes are divided by the device scale.
    gtk_window_resize (GTK_WINDOW (plug), std::max (1, widthPixels / deviceScale), std::max (1, heightPixels / deviceScale));
}
} // namespace kestrune::web::helper
