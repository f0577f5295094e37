#pragma once

#include "webview/WebView.h"

namespace kestrune::testing_support
{
// Puts the view into a native window through the editor's own calls: addWebViewToHWND at the
// window's origin with its inside size, then setWebViewBounds to width x height.
void attachAsTheEditorDoes (kestrune::web::WebView& view, void* window, int width, int height);
} // namespace kestrune::testing_support
