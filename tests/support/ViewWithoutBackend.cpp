/*
 * Makes a web view in the ordinary way and expects it to report no load and no handle, and to
 * refuse each call. The ready callback only sets a flag, which is checked after destruction.
 */
#include "support/ViewWithoutBackend.h"

#include "webview/WebView.h"

#include <gtest/gtest.h>

namespace kestrune::testing_support
{
void expectViewRefusesWork (const std::function<void()>& beforeDropping)
{
    using kestrune::web::WebView;

    bool ready = false;
    WebView::Options options;
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };

    auto view = std::make_unique<WebView> (std::move (options));
    EXPECT_FALSE (view->loadedOK());
    EXPECT_EQ (view->getViewHandle(), nullptr);
    EXPECT_FALSE (view->addInitScript ("1"));
    EXPECT_FALSE (view->navigate ("https://example.invalid/"));
    EXPECT_FALSE (view->evaluateJavascript ("1", [] (const std::string&, const juce::var&) { FAIL() << "completion called"; }));

    if (beforeDropping)
        beforeDropping();
    // Destroying the view before the check means a ready report made during destruction is caught
    // too.
    view.reset();
    EXPECT_FALSE (ready);
}
} // namespace kestrune::testing_support
