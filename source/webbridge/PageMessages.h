#pragma once

#include <juce_core/juce_core.h>

#include <string>

struct WebViewWrapper;

// The page's messages travel through window.__pluginMsgQueue. Each poll drains the queue
// and, when the page's answer arrives, hands every record to the holder's slot of its type.
// Everything here runs on the message thread.

// One poll: the first poll of the process also runs a "1+1" smoke test and reinjects the
// message shims; every 90th poll of the process runs the diagnostic script.
void pollWebViewMessages (WebViewWrapper* wrapper);

// What one poll asks of the page besides the drain. Counts the poll process-wide.
struct PollSteps
{
    int pollCount = 0;
    bool runSmokeTest = false;
    bool injectShim = false;
    bool runDiagnostic = false;
};
PollSteps beginPoll();

// Completion of the drain: result is the page's array of { type, data } records.
void handlePollResult (WebViewWrapper* wrapper, const std::string& error, const juce::var& result);

// Completions of the poll's other scripts; they only write the plug-in log.
void handleSmokeTestResult (const std::string& error, const juce::var& result);
void handleShimInjectionResult (const std::string& error, const juce::var& result);
void handleDiagCheckResult (int pollCount, const std::string& error, const juce::var& result);
