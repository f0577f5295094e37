// Under Wine there is no WebView2 runtime: the view reports that it could not start, and the
// holder takes its failure path with its log lines, on the Windows paths it derives.
#include "support/DebugOutputCapture.h"
#include "support/TestEnvironment.h"
#include "webbridge/PluginLogCapture.h"
#include "webbridge/WebViewWrapper.h"
#include "webbridge/webview/WebView.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
using kestrune::web::WebView;

struct JuceGui : testing::Environment
{
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

const auto* juceGui = testing::AddGlobalTestEnvironment (new JuceGui());

TEST (WebViewWithoutRuntime, ViewReportsNotLoadedAndRefusesWork)
{
    bool ready = false;
    WebView::Options options;
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };

    auto view = std::make_unique<WebView> (std::move (options));
    EXPECT_FALSE (view->loadedOK());
    EXPECT_EQ (view->getViewHandle(), nullptr);
    EXPECT_FALSE (view->addInitScript ("1"));
    EXPECT_FALSE (view->navigate ("https://example.invalid/"));
    EXPECT_FALSE (view->evaluateJavascript ("1", [] (const std::string&, const juce::var&) { FAIL() << "completion called"; }));
    view.reset();
    EXPECT_FALSE (ready);
    EXPECT_EQ (WebView::localOriginUrl(), "https://choc.localhost/");
}

TEST (WebViewWithoutRuntime, HolderLogsItsFailureWithWindowsPageFolders)
{
    struct Case
    {
        const char* url;
        std::vector<std::string> logLines;
    };

    const Case cases[] = {
        { "file://C:/Program Files/App/WebApp/index.html",
          { "createWebView called, url=file://C:/Program Files/App/WebApp/index.html",
            "Using fetchResource to serve WebApp from: C:\\Program Files\\App\\WebApp",
            "FAILED to create choc WebView" } },
        // A percent escape stays as it is; a bare file name names no folder.
        { "file://C:/My%20Pages/index.html",
          { "createWebView called, url=file://C:/My%20Pages/index.html",
            "Using fetchResource to serve WebApp from: C:\\My%20Pages",
            "FAILED to create choc WebView" } },
        { "file://index.html", { "createWebView called, url=file://index.html", "FAILED to create choc WebView" } },
        { nullptr, { "createWebView called, url=(null)", "FAILED to create choc WebView" } },
    };

    for (const auto& testCase : cases)
    {
        PluginLogCapture::takeNewLines();
        testing_support::DebugOutputCapture debugOutput;
        EXPECT_EQ (createWebView (testCase.url), nullptr);
        EXPECT_EQ (PluginLogCapture::takeNewLines(), testCase.logLines) << (testCase.url != nullptr ? testCase.url : "null");
        // WebView2's loader tells the debugger first why it found no runtime.
        const juce::String debugText (debugOutput.take());
        EXPECT_TRUE (debugText.endsWith ("[WebViewWrapper] Failed to create choc WebView\n")) << debugText;
        EXPECT_EQ (debugText.indexOf ("[WebViewWrapper]"), debugText.lastIndexOf ("[WebViewWrapper]")) << debugText;
    }

    // The log is a Windows text file: every line ends with CR LF.
    const auto log = testing_support::processScratchFolder().getChildFile ("kestrune_plugin_log.txt").loadFileAsString();
    EXPECT_TRUE (log.startsWith ("=== Kestrune Plugin Log (polling approach) ===\r\ncreateWebView called")) << log;
    EXPECT_EQ (log.replace ("\r\n", {}).indexOfChar ('\n'), -1) << "a line feed without carriage return";
}
} // namespace
