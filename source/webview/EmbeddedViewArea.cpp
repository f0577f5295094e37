#include "webview/EmbeddedViewArea.h"

#include "webview/ViewMessage.h"

#include <algorithm>
#include <map>

namespace kestrune::web
{
namespace
{
std::map<unsigned long, EmbeddedViewArea*>& areas()
{
    static std::map<unsigned long, EmbeddedViewArea*> byWindow;
    return byWindow;
}

// JUCE's socket answers some X events with a message that it posts to itself, and that
// message must not find it deleted: it is kept, out of any window, for a while. It lets go
// of the view's window first: once the web view program has ended, the X server may give
// the same window id to another program's view.
void retire (std::unique_ptr<juce::XEmbedComponent> socket)
{
    if (socket == nullptr)
        return;

    socket->removeClient();

    if (auto* parent = socket->getParentComponent())
        parent->removeChildComponent (socket.get());

    juce::Timer::callAfterDelay (1000, [kept = std::shared_ptr<juce::XEmbedComponent> (std::move (socket))] {});
}
} // namespace

EmbeddedViewArea::EmbeddedViewArea()
    : socket (std::make_unique<juce::XEmbedComponent> (true, false))
{
    // X11 refuses windows without width or height, and a host may treat that error as fatal
    // (GDK aborts the whole program): neither the area nor its socket is ever empty.
    setOpaque (true);
    setSize (1, 1);
    socket->setBounds (0, 0, 1, 1);
    addAndMakeVisible (*socket);
    socketWindow = socket->getHostWindowID();
    socketFocus = std::make_unique<EmbeddedWindowFocus> (*socket);
    areas()[socketWindow] = this;
}

EmbeddedViewArea::~EmbeddedViewArea()
{
    areas().erase (socketWindow);
    socketFocus.reset();
    leaveParent();
    retire (std::move (socket));
}

unsigned long EmbeddedViewArea::windowId() const
{
    return socket != nullptr ? socketWindow : 0;
}

EmbeddedViewArea* EmbeddedViewArea::find (unsigned long windowId)
{
    const auto found = areas().find (windowId);
    return found != areas().end() ? found->second : nullptr;
}

void EmbeddedViewArea::placeInto (juce::Component& windowComponent)
{
    if (parent != &windowComponent)
    {
        leaveParent();
        parent = &windowComponent;
        parent->addComponentListener (this);
        parent->addAndMakeVisible (*this);
    }

    if (! placedBefore)
    {
        placedBefore = true;

        if (onFirstPlaced)
            onFirstPlaced();
    }
}

void EmbeddedViewArea::showMessage (const juce::String& text)
{
    message = text;
    socketFocus.reset();
    retire (std::move (socket));
    repaint();
}

void EmbeddedViewArea::paint (juce::Graphics& g)
{
    drawViewMessage (g, getLocalBounds(), message);
}

// The socket places its window when the socket itself moves or changes size; the area
// moving inside the window (the editor under a title bar drawn by JUCE) moves neither, and the
// view's window would stay where the area was before.
void EmbeddedViewArea::moved()
{
    if (socket != nullptr)
        socket->updateEmbeddedBounds();
}

void EmbeddedViewArea::resized()
{
    if (socket != nullptr)
        socket->setBounds (0, 0, std::max (1, getWidth()), std::max (1, getHeight()));

    if (onResized)
    {
        // In pixels as JUCE sizes the socket's window: the system's scale, a global scale and
        // any transform of the editor (a host's content scale) included.
        auto pixels = getLocalBounds();
        if (auto* peer = getPeer())
            pixels = peer->getComponent().getLocalArea (this, getLocalBounds()) * peer->getPlatformScaleFactor()
                   * peer->getComponent().getDesktopScaleFactor();

        onResized (pixels.getWidth(), pixels.getHeight(), getWidth(), getHeight());
    }
}

// The window goes first (a host closing it): the socket leaves it before its X11 window is
// destroyed, so that the view's window is not destroyed with it.
void EmbeddedViewArea::componentBeingDeleted (juce::Component& component)
{
    if (&component == parent)
        leaveParent();
}

void EmbeddedViewArea::leaveParent()
{
    if (parent == nullptr)
        return;

    parent->removeComponentListener (this);
    parent->removeChildComponent (this);
    parent = nullptr;
}
} // namespace kestrune::web
