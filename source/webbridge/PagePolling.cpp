#include "webbridge/PagePolling.h"

#include "webbridge/PageMessages.h"
#include "webbridge/PageScripts.h"
#include "webbridge/PluginLog.h"
#include "webbridge/WebViewWrapper.h"

#include <juce_core/juce_core.h>

namespace kestrune
{
namespace
{
// Process-wide, touched only on the message thread.
int pollCount = 0;
bool smokeTestStarted = false;
bool shimInjected = false;

constexpr int diagnosticInterval = 90;

// False while the view's newest drain waits for its answer; past the time limit the wait
// ends, with one log line until a drain is answered again.
bool drainMayGoAhead (WebViewWrapper& wrapper)
{
    if (wrapper.drainInFlight == 0)
        return true;
    if (juce::Time::getMillisecondCounterHiRes() - wrapper.drainHandedOverAt < drainAnswerTimeLimitMs)
        return false;

    if (! wrapper.reportedUnansweredDrain)
        pluginLog ("Page drain %llu unanswered for %d ms: the next drain goes ahead without it",
                   (unsigned long long) wrapper.drainInFlight, (int) drainAnswerTimeLimitMs);
    wrapper.reportedUnansweredDrain = true;
    wrapper.drainInFlight = 0;
    return true;
}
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
    if (wrapper == nullptr || wrapper->webView == nullptr || ! drainMayGoAhead (*wrapper))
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
    // page's queue says when a record waits (see PageScripts.h), and every 90th poll of the
    // view drains all the same, for records that a page put into its queue some other way.
    // Either stays due until a drain has been handed over.
    if (view.takePageSignal())
        wrapper->drainDue = true;
    if (++wrapper->pollCount % pollsPerPeriodicDrain == 0)
        wrapper->drainDue = true;
    if (! wrapper->drainDue)
        return;

    // The view owns its pending completions and drops them when it is destroyed with the
    // holder, so the holder pointer is never used after destroyWebView.
    const auto drain = wrapper->drainsHandedOver + 1;
    const bool handedOver = view.evaluateJavascript (getDrainScript(), [wrapper, drain] (const std::string& error, const juce::var& result)
    {
        // An answer that comes after the time limit does not end a newer drain's wait.
        if (wrapper->drainInFlight == drain)
            wrapper->drainInFlight = 0;
        handlePollResult (wrapper, drain, error, result);
    });
    if (! handedOver)
        return;

    wrapper->drainsHandedOver = drain;
    wrapper->drainInFlight = drain;
    wrapper->drainHandedOverAt = juce::Time::getMillisecondCounterHiRes();
    wrapper->drainDue = false;
}
} // namespace kestrune
