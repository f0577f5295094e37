#pragma once

#include <functional>

// The JUCE message loop driven from a test's main thread, which is the message thread (on
// Linux it runs GLib's loop too).
namespace kestrune::testing_support
{
// Runs the message loop until the condition holds; false when the time ran out. The
// deadline only bounds a failure: a busy machine (a parallel test run starting several
// WebKit processes at once) can take well over ten seconds to bring a page up.
bool runUntil (const std::function<bool()>& condition, int timeoutMs = 60000);

void runFor (int milliseconds);
} // namespace kestrune::testing_support
