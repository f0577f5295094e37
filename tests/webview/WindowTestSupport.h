#pragma once

#include "WebViewTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/ViewAttachment.h"

namespace kestrune::webview_test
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

    // Into the window as the editor puts its view there, at the editor's size.
    void attach (WebView& view)
    {
        ASSERT_NE (view.getViewHandle(), nullptr);
        testing_support::attachAsTheEditorDoes (view, nativeHandle(), content.getWidth(), content.getHeight());
    }

    Content content;
    juce::DocumentWindow window { "Kestrune", juce::Colours::black, juce::DocumentWindow::closeButton };
};
} // namespace kestrune::webview_test
