#pragma once

#include "support/GuiEnvironment.h"
#include "support/MessageLoop.h"
#include "webbridge/OrvelleEditor.h"

#include <gtest/gtest.h>

// Message loop and page access for tests that run a real editor in a real window (under
// Xvfb). Everything here runs on the test's main thread, which is the message thread.
namespace kestrune::gui_test
{
using kestrune::testing_support::GuiEnvironment;
using kestrune::testing_support::runFor;
using kestrune::testing_support::runUntil;

// Evaluates a script in the editor's page and waits for its value.
inline juce::var evaluateInPage (OrvelleEditor& editor, const juce::String& script, int timeoutMs = 60000)
{
    auto* wrapper = editor.getWebViewWrapper();
    if (wrapper == nullptr || wrapper->webView == nullptr)
        return {};

    auto answer = std::make_shared<std::optional<juce::var>>();
    // A view that is not up yet refuses the script, and its completion never comes.
    if (! wrapper->webView->evaluateJavascript (script.toStdString(),
                                                [answer] (const std::string& error, const juce::var& value)
                                                { *answer = error.empty() ? value : juce::var(); }))
        return {};

    runUntil ([&] { return answer->has_value(); }, timeoutMs);
    return answer->value_or (juce::var());
}

// The editor in a document window with a title bar drawn above it, as in the standalone program.
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessor& processor)
        : juce::DocumentWindow ("Kestrune test", juce::Colours::darkgrey, 0)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (30);
        setContentOwned (processor.createEditor(), true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }

    OrvelleEditor& editor() { return *dynamic_cast<OrvelleEditor*> (getContentComponent()); }
};
} // namespace kestrune::gui_test
