#pragma once

#include <functional>

// The JUCE message loop driven from a test's main thread, which is the message thread (on
// Linux it runs GLib's loop too).
namespace kestrune::testing_support
{
// Runs the message loop until the condition holds; false when the time ran out.
bool runUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

void runFor (int milliseconds);
} // namespace kestrune::testing_support
