#include "support/XErrorHandling.h"

#include <X11/Xlib.h>

namespace gui_test
{
namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

void ignoreXErrors() { XSetErrorHandler (ignoreXError); }
} // namespace gui_test
