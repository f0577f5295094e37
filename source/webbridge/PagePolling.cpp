#include "webbridge/PagePolling.h"

#include "webbridge/PageMessages.h"
#include "webbridge/PageScripts.h"
#include "webbridge/PluginLog.h"
#include "webbridge/WebViewWrapper.h"

namespace kestrune
{
namespace
{
// Process-wide, touched only on the message thread.
int pollCount = 0;
bool smokeTestStarted = false;
bool shimInjected = false;

constexpr int diagnosticInterval = 90;
} // namespace

PollSteps beginPoll()
{
    PollSteps steps;
    steps.pollCount = ++pollCount;
    steps.runSmokeTest = ! smokeTestStarted;
    steps.injectShim = ! shimInjected;
    steps.runDiagnostic = pollCount % diagnosticInterval == 0;
    smokeTestStarted = true;
    shimInjected = true;
    return steps;
}

void pollWebViewMessages (WebViewWrapper* wrapper)
{
    if (wrapper == nullptr || wrapper->webView == nullptr || wrapper->drainInFlight)
        return;

    const auto steps = beginPoll();
    auto& view = *wrapper->webView;

    // A view whose engine is not up yet drops these; they are not tried again.
    if (steps.runSmokeTest)
    {
        pluginLog ("pollWebViewMessages: running callback smoke test (1+1)...");
        view.evaluateJavascript ("1+1", [] (const std::string& error, const juce::var& result)
                                 { handleSmokeTestResult (error, result); });
    }
    if (steps.injectShim)
    {
        pluginLog ("Injecting webkit.messageHandlers shim via evaluateJavascript...");
        view.evaluateJavascript (getReducedShimScript(), [] (const std::string& error, const juce::var& result)
                                 { handleShimInjectionResult (error, result); });
    }
    if (steps.runDiagnostic)
    {
        view.evaluateJavascript (getDiagnosticScript(), [count = steps.pollCount] (const std::string& error, const juce::var& result)
                                 { handleDiagCheckResult (count, error, result); });
    }

    // An evaluation is a round trip through three processes; an idle page is not asked. The
    // page's queue says when a record waits (see PageScripts.h), and the diagnostic's ticks
    // drain all the same, for records that a page put into its queue some other way.
    if (! view.takePageSignal() && ! steps.runDiagnostic)
        return;

    // The view owns its pending completions and drops them when it is destroyed with the
    // holder, so the holder pointer is never used after destroyWebView.
    wrapper->drainInFlight = view.evaluateJavascript (getDrainScript(), [wrapper] (const std::string& error, const juce::var& result)
    {
        wrapper->drainInFlight = false;
        handlePollResult (wrapper, error, result);
    });
}
} // namespace kestrune
