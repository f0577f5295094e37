#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace kestrune
{
struct WebViewWrapper;

// The page's messages travel through window.__pluginMsgQueue. Each poll (PagePolling.h)
// drains the queue and, when the page's answer arrives, hands every record to the holder's
// slot of its type. Everything here runs on the message thread.

// Completion of drain number `drain` (PagePolling.h): result is the page's array of
// { type, data } records. An answer that comes after a later drain's is dropped (its records
// counted in the log), so that records never arrive out of the page's order.
void handlePollResult (WebViewWrapper* wrapper, std::uint64_t drain, const std::string& error, const juce::var& result);

// Completions of the poll's other scripts; they only write the plug-in log.
void handleSmokeTestResult (const std::string& error, const juce::var& result);
void handleShimInjectionResult (const std::string& error, const juce::var& result);
void handleDiagCheckResult (int pollCount, const std::string& error, const juce::var& result);
} // namespace kestrune
