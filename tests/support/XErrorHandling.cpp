/*
 * Installs a process-wide Xlib error handler that drops every X protocol error.
 */
#include "support/XErrorHandling.h"

#include <X11/Xlib.h>

namespace kestrune::gui_test
{
namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

void ignoreXErrors() { XSetErrorHandler (ignoreXError); }
} // namespace kestrune::gui_test
