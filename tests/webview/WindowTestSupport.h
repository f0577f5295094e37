#pragma once

#include "WebViewTestSupport.h"
#include "webbridge/webview/NativeWindow.h"

namespace webview_test
{
// An editor-sized window that paints red where nothing covers it.
struct EditorWindow
{
    struct Content : juce::Component
    {
        Content() { setSize (1296, 810); setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    };

    EditorWindow()
    {
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (60, 40);
        window.setVisible (true);
        EXPECT_TRUE (runUntil ([this] { return nativeHandle() != nullptr && window.isShowing(); }));
        runFor (200);
    }

    void* nativeHandle() const
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? peer->getNativeHandle() : nullptr;
    }

    // As the editor does it: into the window at its origin with the window's inside size,
    // then to the editor's size.
    void attach (WebView& view)
    {
        namespace native = kestrune::web::native;
        auto* viewWindow = view.getViewHandle();
        ASSERT_NE (viewWindow, nullptr);

        native::setParent (viewWindow, nativeHandle());
        const auto size = native::getClientSize (nativeHandle());
        native::setWindowBounds (viewWindow, 0, 0, size.width, size.height, true);
        native::setWindowBounds (viewWindow, 0, 0, content.getWidth(), content.getHeight(), false);
    }

    Content content;
    juce::DocumentWindow window { "Kestrune", juce::Colours::black, juce::DocumentWindow::closeButton };
};
} // namespace webview_test
