#pragma once

#include "webview/EmbeddedWindowFocus.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace kestrune::web
{
// The place of a web view inside a plug-in window: an XEmbed socket that the web view
// program's window plugs into, or a one-line message when there is no view to show.
// Its X11 window id is the view's handle; the functions of NativeWindow.h find the area by
// it. Message thread only.
class EmbeddedViewArea : public juce::Component,
                         private juce::ComponentListener
{
public:
    EmbeddedViewArea();
    ~EmbeddedViewArea() override;

    // The socket's window id; zero once a message is shown instead.
    unsigned long windowId() const;
    static EmbeddedViewArea* find (unsigned long windowId);

    // Into the top component of a window; the first placement calls onFirstPlaced.
    void placeInto (juce::Component& windowComponent);
    std::function<void()> onFirstPlaced;
    // The area's size in pixels of its window, and in its own units.
    std::function<void (int widthPixels, int heightPixels, int width, int height)> onResized;

    void showMessage (const juce::String& text);
    const juce::String& shownMessage() const { return message; }

    void paint (juce::Graphics& g) override;
    void moved() override;
    void resized() override;

private:
    void componentBeingDeleted (juce::Component& component) override;
    void leaveParent();

    std::unique_ptr<juce::XEmbedComponent> socket;
    std::unique_ptr<EmbeddedWindowFocus> socketFocus;
    unsigned long socketWindow = 0;
    juce::Component* parent = nullptr;
    bool placedBefore = false;
    juce::String message;
};
} // namespace kestrune::web
