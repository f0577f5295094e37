#include "WebViewTestSupport.h"

using namespace webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

// Run without DISPLAY: the view cannot start, reports so, and is safe to drop.
TEST (WebViewWithoutDisplay, ReportsNotLoaded)
{
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr) << "run this program without a display";

    bool ready = false;
    WebView::Options options;
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };

    auto view = std::make_unique<WebView> (std::move (options));
    EXPECT_FALSE (view->loadedOK());
    EXPECT_EQ (view->getViewHandle(), nullptr);
    EXPECT_FALSE (view->addInitScript ("1"));
    EXPECT_FALSE (view->evaluateJavascript ("1"));

    runFor (100);
    view.reset();
    EXPECT_FALSE (ready);
}
} // namespace
