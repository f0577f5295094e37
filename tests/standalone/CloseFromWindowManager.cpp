// Closes a program's top-level window the way a window manager does: a WM_PROTOCOLS client
// message with WM_DELETE_WINDOW, sent only when the window lists that protocol.
// Usage: close_from_window_manager <pid>. Exit status 0 once the message is sent, 1 when the
// program's window does not list WM_DELETE_WINDOW, 2 when no window of the program is shown.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Reads _NET_WM_PID as one 32-bit CARDINAL and returns -1 when the call fails, the property is
// absent, or it holds another format or a count other than one. Xlib hands format-32 items back as
// C longs, so the value is read through unsigned long.
long windowPid (Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = (long) *reinterpret_cast<unsigned long*> (data);
    // Freed on every path where Xlib returned a buffer, including when the count or format checks
    // reject it.
    if (data != nullptr)
        XFree (data);
    return pid;
}

// The program's shown, window-manager-managed top-level window.
Window findProgramWindow (Display* display, long pid)
{
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Scans only direct children of the root window. The first that is viewable, not
    // override-redirect and whose _NET_WM_PID equals pid wins. Returns 0 when the query fails or
    // nothing matches.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        // Override-redirect windows, such as menus and tooltips, bypass the window manager, so
        // they are skipped even when they belong to the process.
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && ! attributes.override_redirect && windowPid (display, children[i], pidAtom) == pid)
            found = children[i];
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

bool listsDeleteWindow (Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool listed = false;
    if (XGetWMProtocols (display, window, &protocols, &count) != 0)
        for (int i = 0; i < count; ++i)
            listed = listed || protocols[i] == deleteWindow;
    if (protocols != nullptr)
        XFree (protocols);
    return listed;
}
} // namespace

int main (int argc, char** argv)
{
    // Status 3 is kept apart from 0, 1 and 2: it means wrong usage or no X display.
    if (argc != 2)
        return 3;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 3;

    const long pid = std::atol (argv[1]);
    const Window window = findProgramWindow (display, pid);
    if (window == 0)
    {
        std::fprintf (stderr, "no shown window of process %ld\n", pid);
        return 2;
    }

    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    if (! listsDeleteWindow (display, window, deleteWindow))
    {
        std::fprintf (stderr, "window 0x%lx lists no WM_DELETE_WINDOW in WM_PROTOCOLS\n", (unsigned long) window);
        return 1;
    }

    // The ICCCM form of the message: type WM_PROTOCOLS, format 32, the protocol atom in l[0] and a
    // timestamp in l[1]. It is sent to the window itself with an empty event mask, so only its
    // owning client receives it.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    // Exit status 0 means the request left this client, not that the program closed its window.
    XFlush (display);
    XCloseDisplay (display);
    return 0;
}
