#pragma once

#include "webbridge/webview/WebView.h"

#include <webkit2/webkit2.h>

namespace kestrune::web
{
// The scheme and origin under which a view's own resources are served.
inline constexpr const char* localScheme = "kestrune";
inline constexpr const char* localOrigin = "kestrune://app";

// Serves the local scheme in the context: each request goes to the source of the view that
// made it; a view without a source, or an empty answer, gets 404.
void registerLocalScheme (WebKitWebContext* context);

// The source stays owned by the caller; pass null before it goes away.
void setLocalResourceSource (WebKitWebView* view, const WebView::Options::FetchResource* source);
} // namespace kestrune::web
