#pragma once

#include <webkit2/webkit2.h>

namespace kestrune::web::helper
{
// GTK's scale variables (GDK_SCALE, GDK_DPI_SCALE) are a desktop's wish for GTK's programs,
// and JUCE, which draws the plug-in's window, takes neither. The page must lay out in the
// editor's size at the scale of that window, so this program drops them: GTK starts at one
// pixel per unit and no extra text scale, and the plug-in's sizes set the scale. Call before
// gtk_init.
void ignoreDesktopScaleVariables();

// Sizes the plug to the editor's area, given in pixels and its width in the editor's units, and
// scales the page so that it lays out in the editor's units: whole multiples through GTK's
// window scale (the page's devicePixelRatio, so images and canvases stay sharp), the rest
// through WebKit's zoom.
void fitViewToEditor (GtkWidget* plug, WebKitWebView* view, int widthPixels, int heightPixels, int width);
} // namespace kestrune::web::helper
