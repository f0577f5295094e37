#pragma once

#include "support/XErrorHandling.h"
#include "webbridge/OrvelleEditor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrune;

// Message loop and page access for tests that run a real editor in a real window (under
// Xvfb). Everything here runs on the test's main thread, which is the message thread.
namespace gui_test
{
// Brings up JUCE's GUI side once per test program.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ignoreXErrors();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Runs the message loop until the condition holds; false when the time ran out.
inline bool runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pump (2);
    }
    return true;
}

// Evaluates a script in the editor's page and waits for its value.
inline juce::var evaluateInPage (OrvelleEditor& editor, const juce::String& script, int timeoutMs = 3000)
{
    auto* wrapper = editor.getWebViewWrapper();
    if (wrapper == nullptr || wrapper->webView == nullptr)
        return {};

    auto answer = std::make_shared<std::optional<juce::var>>();
    wrapper->webView->evaluateJavascript (script.toStdString(),
                                          [answer] (const std::string& error, const juce::var& value)
                                          { *answer = error.empty() ? value : juce::var(); });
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
} // namespace gui_test
