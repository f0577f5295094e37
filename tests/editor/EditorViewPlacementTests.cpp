// Where the editor puts its web view's window: over the editor's own area, whenever the host
// sizes or moves the editor, not only at its first paint.
#include "GuiTestSupport.h"
#include "processor/RecordingMidiDevices.h"
#include "support/TestEnvironment.h"
#include "support/WindowPlacement.h"
#include "webview/EmbeddedViewArea.h"

using namespace kestrune;
using namespace kestrune::gui_test;

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// Ardour paints a VST3 editor first at one pixel and gives it its size afterwards.
TEST (EditorViewPlacement, ViewFollowsAnEditorSizedAfterItsFirstPaint)
{
    testing_support::processScratchFolder();
    auto devices = std::make_shared<RecordingMidi>();
    OrvelleProcessor processor (devices->makeDevices(), createOrvelleEditor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* orvelle = dynamic_cast<OrvelleEditor*> (editor.get());
    ASSERT_NE (orvelle, nullptr);
    ASSERT_NE (orvelle->getWebViewWrapper(), nullptr);

    juce::Component window;
    window.setOpaque (true);
    window.setBounds (40, 40, 1400, 900);
    editor->setBounds (0, 0, 1, 1);
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    auto* handle = orvelle->getWebViewWrapper()->webView->getViewHandle();
    ASSERT_NE (handle, nullptr);
    const auto* area = web::EmbeddedViewArea::find ((unsigned long) reinterpret_cast<std::uintptr_t> (handle));
    ASSERT_NE (area, nullptr);
    ASSERT_TRUE (runUntil ([&] { return area->getParentComponent() == &window; }, 30000)) << "the editor was never painted";

    editor->setBounds (10, 20, 1296, 810);

    const auto scale = window.getPeer()->getPlatformScaleFactor();
    const auto expected = (juce::Rectangle<int> (10, 20, 1296, 810).toDouble() * scale).toNearestInt();
    std::optional<juce::Rectangle<int>> placed;
    runUntil ([&]
    {
        placed = testing_support::placementInParent ((unsigned long) reinterpret_cast<std::uintptr_t> (handle));
        return placed == expected;
    }, 10000);
    ASSERT_TRUE (placed.has_value());
    EXPECT_EQ (*placed, expected);

    window.removeChildComponent (editor.get());
}
} // namespace
