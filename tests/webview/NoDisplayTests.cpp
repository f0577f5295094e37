/*
 * Checks, in a run started without DISPLAY, that a view refuses work and that createWebView gives
 * no holder. The holder still logs the folder it would have served before its failure line.
 */
#include "WebViewTestSupport.h"
#include "support/PluginLogCapture.h"
#include "support/ViewWithoutBackend.h"
#include "webbridge/WebViewWrapper.h"

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

// Run without DISPLAY: the view cannot start, reports so, and is safe to drop.
TEST (WebViewWithoutDisplay, ReportsNotLoaded)
{
    // Without this guard, a run that does have a display would fail in the checks below for an
    // unrelated reason.
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr) << "run this program without a display";

    testing_support::expectViewRefusesWork ([] { runFor (100); });
}

TEST (WebViewWithoutDisplay, HolderIsNotCreated)
{
    PluginLogCapture::takeNewLines();
    EXPECT_EQ (createWebView ("file:///opt/WebApp/index.html"), nullptr);
    // The folder line comes before the failure, so the URL is turned into a folder before the view
    // is even tried.
    EXPECT_EQ (PluginLogCapture::takeNewLines(), (std::vector<std::string> { "createWebView called, url=file:///opt/WebApp/index.html",
                                                                             "Using fetchResource to serve WebApp from: /opt/WebApp",
                                                                             "FAILED to create choc WebView" }));
}
} // namespace
