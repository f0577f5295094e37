#include "webbridge/WebViewWrapper.h"

#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "webbridge/LocalServing.h"
#include "webbridge/PageScripts.h"
#include "webbridge/PluginLog.h"
#include "webview/NativeWindow.h"

#include <algorithm>
#include <string>

namespace kestrune
{
namespace
{
using platform::writeDebugOutput;
using web::WebView;

constexpr const char* userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                  "Chrome/120.0.0.0 Safari/537.36 OrvellePlugin/1.0";

// The folder of the page that a "file://" URL names, with this platform's separators;
// empty when the URL is no such URL or names no folder.
std::string pageFolderOf (const std::string& url)
{
    const std::string filePrefix = "file://";

    if (url.compare (0, filePrefix.size(), filePrefix) != 0)
        return {};

    auto path = url.substr (filePrefix.size());
    const auto separator = platform::pathSeparator();
    std::replace (path.begin(), path.end(), '/', separator);

    const auto lastSeparator = path.find_last_of (separator);
    return lastSeparator == std::string::npos ? std::string() : path.substr (0, lastSeparator);
}

WebView::Options makeOptions (WebViewWrapper* wrapper, const std::string& url, const std::string& pageFolder)
{
    WebView::Options options;
    options.enableDebugMode = true;
    options.customUserAgent = userAgent;
    // Every lambda here captures the wrapper as a raw pointer and so relies on the view being
    // destroyed before the wrapper.
    options.pageReplaced = [wrapper] { wrapper->awaitingReplacedPage = true; };
    options.pageSignalEvent = queueSignalEvent;
    options.log = pluginLog;

    // In local-serving mode the ready callback only records readiness; no navigate call is made
    // from here.
    if (! pageFolder.empty())
    {
        options.fetchResource = makeFetchResourceLambda (pageFolder);
        options.webviewIsReady = [wrapper] (WebView&)
        {
            wrapper->webViewReady = true;
            pluginLog ("webviewIsReady fired (fetchResource mode)");
        };
        return options;
    }

    // url is captured by value because the callback runs after makeOptions has returned; an empty
    // URL means no navigation.
    options.webviewIsReady = [wrapper, url] (WebView& view)
    {
        wrapper->webViewReady = true;
        pluginLog ("webviewIsReady fired, navigating to: %s", url.c_str());

        if (! url.empty())
            view.navigate (url);
    };
    return options;
}
} // namespace

WebViewWrapper* createWebView (const char* url)
{
    pluginLog ("createWebView called, url=%s", url != nullptr ? url : "(null)");
    const std::string urlText = url != nullptr ? url : "";

    // The wrapper is allocated before the view so that the callbacks built into the options have a
    // holder to write to.
    auto* wrapper = new WebViewWrapper();

    const auto pageFolder = pageFolderOf (urlText);
    const bool useLocalServing = ! pageFolder.empty();

    if (useLocalServing)
        pluginLog ("Using fetchResource to serve WebApp from: %s", pageFolder.c_str());

    wrapper->webView = std::make_unique<WebView> (makeOptions (wrapper, urlText, pageFolder));

    // On failure the wrapper and its view are deleted, and the caller gets null.
    if (! wrapper->webView->loadedOK())
    {
        pluginLog ("FAILED to create choc WebView");
        writeDebugOutput ("[WebViewWrapper] Failed to create choc WebView\n");
        delete wrapper;
        return nullptr;
    }

    pluginLog ("WebView created OK, adding init scripts...");
    wrapper->webView->addInitScript (std::string (getInitScript()));

    pluginLog ("createWebView complete (useLocalServing=%d)", useLocalServing ? 1 : 0);
    writeDebugOutput ("[WebViewWrapper] WebView created (polling message queue mode)\n");
    return wrapper;
}

void destroyWebView (WebViewWrapper* wrapper)
{
    if (wrapper == nullptr)
        return;

    // The view is destroyed first, while the wrapper that its callbacks point at still exists.
    wrapper->webView.reset();
    delete wrapper;
    writeDebugOutput ("[WebViewWrapper] WebView destroyed\n");
}

void addWebViewToHWND (WebViewWrapper* wrapper, void* parentWindow)
{
    namespace native = web::native;

    if (wrapper == nullptr || parentWindow == nullptr)
        return;

    // A holder from createWebView always owns a view, so webView is not checked here.
    auto* viewWindow = wrapper->webView->getViewHandle();

    if (viewWindow == nullptr)
    {
        writeDebugOutput ("[WebViewWrapper] addWebViewToHWND: getViewHandle() returned null\n");
        return;
    }

    native::setParent (viewWindow, parentWindow);
    const auto parentSize = native::getClientSize (parentWindow);
    // The view fills the parent's client area from its top-left corner.
    native::setWindowBounds (viewWindow, 0, 0, parentSize.width, parentSize.height, true);

    pluginLog ("WebView attached to HWND");
    writeDebugOutput ("[WebViewWrapper] WebView attached to HWND\n");
}

void setWebViewBounds (WebViewWrapper* wrapper, int, int, int width, int height)
{
    if (wrapper == nullptr)
        return;

    // x and y are ignored: the view always sits at 0,0 in its parent, sized width by height.
    if (auto* viewWindow = wrapper->webView->getViewHandle())
        web::native::setWindowBounds (viewWindow, 0, 0, width, height, false);
}
} // namespace kestrune
