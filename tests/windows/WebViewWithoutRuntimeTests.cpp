// Under Wine there is no WebView2 runtime: the view reports that it could not start, and the
// holder takes its failure path with its log lines, on the Windows paths it derives.
#include "support/DebugOutputCapture.h"
#include "support/GuiEnvironment.h"
#include "support/PluginLogCapture.h"
#include "support/TestEnvironment.h"
#include "support/ViewWithoutBackend.h"
#include "webbridge/WebViewWrapper.h"
#include "webview/ViewMessage.h"
#include "webview/WebView.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
using kestrune::web::WebView;

const auto* juceGui = testing::AddGlobalTestEnvironment (new testing_support::GuiEnvironment());

TEST (WebViewWithoutRuntime, ViewReportsNotLoadedAndRefusesWork)
{
    testing_support::expectViewRefusesWork();
    EXPECT_EQ (WebView::localOriginUrl(), "https://choc.localhost/");
}

// The window's line names what is missing, not only that the view failed.
TEST (WebViewWithoutRuntime, WindowLineNamesTheMissingRuntime)
{
    EXPECT_EQ (web::noViewMessage(), "The page needs the Microsoft Edge WebView2 runtime, which is not installed.");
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
        { "file://C:/Users/Zo\xC3\xAB/Seiten \xE2\x9C\x93/WebApp/index.html",
          { "createWebView called, url=file://C:/Users/Zo\xC3\xAB/Seiten \xE2\x9C\x93/WebApp/index.html",
            "Using fetchResource to serve WebApp from: C:\\Users\\Zo\xC3\xAB\\Seiten \xE2\x9C\x93\\WebApp",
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
