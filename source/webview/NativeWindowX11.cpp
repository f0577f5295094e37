/*
 * Implements the native window operations on Linux by looking up handles. A child handle is found
 * as one of our embedded view areas by its window id, and a parent handle as a JUCE peer whose
 * native handle matches. Parenting places the area into the peer's component, client size reads
 * the peer's component, and bounds go to the area.
 */
#include "webview/NativeWindow.h"

#include "webview/EmbeddedViewArea.h"

#include <algorithm>
#include <cstdint>

namespace kestrune::web::native
{
namespace
{
// Views are areas of our own, found by their socket window; parents are JUCE windows.
EmbeddedViewArea* areaFor (void* handle)
{
    return handle != nullptr ? EmbeddedViewArea::find ((unsigned long) reinterpret_cast<std::uintptr_t> (handle)) : nullptr;
}

juce::ComponentPeer* peerFor (void* handle)
{
    // Checks every open peer in turn; a null handle skips the loop and yields null.
    for (int i = 0; handle != nullptr && i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer->getNativeHandle() == handle)
            return peer;

    return nullptr;
}
} // namespace

void setParent (void* child, void* parent)
{
    auto* area = areaFor (child);
    auto* peer = peerFor (parent);

    if (area != nullptr && peer != nullptr)
        area->placeInto (peer->getComponent());
}

Size getClientSize (void* window)
{
    if (auto* peer = peerFor (window))
        return { peer->getComponent().getWidth(), peer->getComponent().getHeight() };

    return {};
}

void setWindowBounds (void* window, int x, int y, int width, int height, bool show)
{
    if (auto* area = areaFor (window))
    {
        // Sizes are clamped to at least 1, so a width of 0 and a height of 300 give a 1×300 area.
        area->setBounds (x, y, std::max (1, width), std::max (1, height));

        // Show only ever makes the area visible; false leaves its visibility as it was.
        if (show)
            area->setVisible (true);
    }
}
} // namespace kestrune::web::native
