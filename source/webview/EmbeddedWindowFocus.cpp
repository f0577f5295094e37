// JUCE's own X11 connection and calls, which its header shows only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "webview/EmbeddedWindowFocus.h"

namespace kestrune::web
{
namespace
{
// The XEmbed messages an embedder sends about activation and focus.
enum XEmbedMessage : long
{
    windowActivate = 1,
    windowDeactivate = 2,
    focusIn = 4,
    focusOut = 5,
};
constexpr long focusCurrent = 0;

// The window plugged into the socket's own window: its one child, or 0.
::Window embeddedWindowOf (::Window socketWindow)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || socketWindow == 0)
        return 0;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;

    if (juce::X11Symbols::getInstance()->xQueryTree (display, socketWindow, &root, &parent, &children, &count) != 0 && count > 0)
        found = children[count - 1];

    if (children != nullptr)
        juce::X11Symbols::getInstance()->xFree (children);

    return found;
}

void send (::Window window, long message, long detail = 0)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    XClientMessageEvent event {};
    event.type = ClientMessage;
    event.window = window;
    event.message_type = juce::XWindowSystem::getInstance()->getAtoms().XembedMsgType;
    event.format = 32;
    event.data.l[0] = CurrentTime;
    event.data.l[1] = message;
    event.data.l[2] = detail;

    x11->xSendEvent (display, window, False, NoEventMask, reinterpret_cast<XEvent*> (&event));
    x11->xFlush (display);
}
} // namespace

EmbeddedWindowFocus::EmbeddedWindowFocus (juce::XEmbedComponent& socketToWatch) : socket (socketToWatch)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EmbeddedWindowFocus::~EmbeddedWindowFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void EmbeddedWindowFocus::globalFocusChanged (juce::Component*)
{
    update();
}

void EmbeddedWindowFocus::update()
{
    const auto window = embeddedWindowOf ((::Window) socket.getHostWindowID());
    if (window == 0)
        return;

    auto* peer = socket.getPeer();
    const bool active = peer != nullptr && peer->isFocused();
    const bool focused = active && socket.hasKeyboardFocus (false);

    // Both states each time: JUCE's socket sends messages of its own (an activation when it
    // moves to another window, the focus as it gains or loses it). As GTK's own socket does,
    // the focus goes before the activation and comes after it.
    if (! focused)
        send (window, focusOut);
    send (window, active ? windowActivate : windowDeactivate);
    if (focused)
        send (window, focusIn, focusCurrent);
}
} // namespace kestrune::web
