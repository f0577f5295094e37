#include "WebViewTestSupport.h"
#include "webbridge/PluginLogCapture.h"
#include "webbridge/WebViewWrapper.h"

using namespace kestrune;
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

TEST (WebViewWithoutDisplay, HolderIsNotCreated)
{
    PluginLogCapture::takeNewLines();
    EXPECT_EQ (createWebView ("file:///opt/WebApp/index.html"), nullptr);
    EXPECT_EQ (PluginLogCapture::takeNewLines(), (std::vector<std::string> { "createWebView called, url=file:///opt/WebApp/index.html",
                                                                             "Using fetchResource to serve WebApp from: /opt/WebApp",
                                                                             "FAILED to create choc WebView" }));
}
} // namespace
