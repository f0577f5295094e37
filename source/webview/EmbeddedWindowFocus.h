#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace kestrune::web
{
// Tells the window embedded into a socket whether the window around it is active and whether
// it has the keyboard, with the messages an XEmbed embedder owes it (XEMBED_WINDOW_ACTIVATE
// and _DEACTIVATE, XEMBED_FOCUS_IN and _OUT). GTK's plug takes both states from these
// messages alone: without them its page never counts as focused and draws no caret. JUCE's
// socket sends the focus messages only as it gains or loses JUCE's keyboard focus, and the
// activation ones not at all. The window counts as active while the keyboard is inside the
// socket's top-level window. Message thread only.
class EmbeddedWindowFocus final : private juce::FocusChangeListener
{
public:
    explicit EmbeddedWindowFocus (juce::XEmbedComponent& socketToWatch);
    ~EmbeddedWindowFocus() override;

private:
    void globalFocusChanged (juce::Component*) override;

    // Tells the embedded window whether it is active and focused now.
    void update();

    juce::XEmbedComponent& socket;
};
} // namespace kestrune::web
