#include "support/ViewAttachment.h"

#include "webbridge/WebViewWrapper.h"

namespace kestrune::testing_support
{
void attachAsTheEditorDoes (kestrune::web::WebView& view, void* window, int width, int height)
{
    // The holder only lends the view to the calls; the test keeps owning it.
    WebViewWrapper holder;
    holder.webView.reset (&view);
    addWebViewToHWND (&holder, window);
    setWebViewBounds (&holder, 0, 0, width, height);
    holder.webView.release();
}
} // namespace kestrune::testing_support
