#pragma once

#include <functional>

namespace kestrune::testing_support
{
// Checks a web view made where its browser cannot start (no display, no WebView2 runtime):
// it says it did not load, has no window, refuses scripts and navigation without calling
// back, and is dropped without ever reporting ready. beforeDropping runs just before that.
void expectViewRefusesWork (const std::function<void()>& beforeDropping = {});
} // namespace kestrune::testing_support
