#pragma once

namespace kestrune::web
{
// Whether Microsoft's WebView2 runtime is installed, as WebView2's loader (inside choc)
// answers. choc starts a view without asking, and without a runtime that view never
// becomes ready.
bool webView2RuntimeInstalled();
} // namespace kestrune::web
