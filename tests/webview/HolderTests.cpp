/*
 * Tests the plug-in-facing holder calls (createWebView, addWebViewToHWND, setWebViewBounds,
 * pollWebViewMessages, destroyWebView) against a real web view on X11. Each holder comes from
 * create, which clears the plug-in log first so the lines that creation writes can be compared
 * exactly, and which places the view in the parking window. Tests then wait for webViewReady
 * before they check navigation, attachment or bounds. The deleter hands every holder back to
 * destroyWebView.
 */
#include "WindowTestSupport.h"
#include <gmock/gmock.h>
#include "webbridge/PagePolling.h"
#include "support/PluginLogCapture.h"
#include "webbridge/WebViewWrapper.h"

#include <X11/Xlib.h>

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

using Lines = std::vector<std::string>;

// Lets unique_ptr release a holder through destroyWebView, so a holder is torn down on every way
// out of a test, failed ASSERTs included.
struct HolderDeleter
{
    void operator() (WebViewWrapper* wrapper) const { destroyWebView (wrapper); }
};
using Holder = std::unique_ptr<WebViewWrapper, HolderDeleter>;

Holder create (const char* url)
{
    // Clearing the log here means the first takeNewLines after create returns only what
    // createWebView wrote.
    PluginLogCapture::takeNewLines();
    Holder holder (createWebView (url));
    EXPECT_NE (holder, nullptr);

    // A null holder is returned unplaced, so the EXPECT above reports it instead of the test
    // crashing.
    if (holder != nullptr)
        placeInParkingWindow (*holder->webView);

    return holder;
}

juce::var pageValue (WebViewWrapper& holder, const std::string& script)
{
    return waitForValue (*holder.webView, script);
}

TEST (WebViewHolder, ServesAFileUrlFromItsFolderAndRunsTheInitScript)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.getChildFile ("WebApp").createDirectory());
    folder.getChildFile ("WebApp/index.html").replaceWithText ("<html><head><title>Local copy</title></head>"
                                                               "<body><script>window.seenAtStart = window.__isPlugin;</script></body></html>");
    const auto pageFolder = folder.getChildFile ("WebApp").getFullPathName().toStdString();
    // A file URL inside a WebApp folder makes the holder serve that folder itself
    // (useLocalServing=1) instead of navigating to the file.
    const auto url = "file://" + pageFolder + "/index.html";

    auto holder = create (url.c_str());
    EXPECT_EQ (PluginLogCapture::takeNewLines(), (Lines { "createWebView called, url=" + url,
                                                          "Using fetchResource to serve WebApp from: " + pageFolder,
                                                          "WebView created OK, adding init scripts...",
                                                          "createWebView complete (useLocalServing=1)" }));
    // Readiness is not set during creation; it comes later, once the app's first document is
    // there.
    EXPECT_FALSE (holder->webViewReady);

    // Ready once the app's first document is there, which asked for the page.
    ASSERT_TRUE (runUntil ([&] { return holder->webViewReady.load(); }));
    EXPECT_THAT (PluginLogCapture::takeNewLines(), ::testing::Contains ("webviewIsReady fired (fetchResource mode)"));

    // The view loads its local origin by itself.
    const auto loadedPage = "location.href === '" + WebView::localOriginUrl() + "' && document.readyState === 'complete'"
                            " ? document.title : undefined";
    EXPECT_EQ (pageValue (*holder, loadedPage).toString(), "Local copy");
    // The page's own script copied __isPlugin at its start, so a true value shows it was already
    // set before any page script ran.
    EXPECT_TRUE ((bool) pageValue (*holder, "window.seenAtStart"));

    // The page's "loaded" message reaches the holder through polling.
    EXPECT_TRUE (runUntil ([&] { pollWebViewMessages (holder.get()); runFor (30); return isPageLoaded (holder.get()); }));
}

TEST (WebViewHolder, NavigatesToAnyOtherUrlWhenReady)
{
    // loggedUrl is what the creation log shows; a null expectedLocation means the case does not
    // check where the page ends up.
    struct Case
    {
        const char* url;
        const char* loggedUrl;
        const char* expectedLocation;
    };

    // Only a document of an address with an origin is the app's, which scripts can see.
    const Case cases[] = {
        { "kestrune://app/index.html#other", "kestrune://app/index.html#other", "kestrune://app/index.html#other" },
        { "FILE:///nowhere/index.html", "FILE:///nowhere/index.html", nullptr }, // scheme test is case-sensitive
        { "file://index.html", "file://index.html", nullptr },                   // no folder
        { nullptr, "(null)", nullptr },                                          // logged, never navigated
    };

    for (const auto& c : cases)
    {
        auto holder = create (c.url);
        const auto created = PluginLogCapture::takeNewLines();
        // Three lines, not four: without local serving there is no fetchResource line.
        ASSERT_EQ (created.size(), 3u);
        EXPECT_EQ (created.front(), std::string ("createWebView called, url=") + c.loggedUrl);
        EXPECT_EQ (created.back(), "createWebView complete (useLocalServing=0)");

        ASSERT_TRUE (runUntil ([&] { return holder->webViewReady.load(); }));
        // A null URL is logged as "(null)" at creation but appears as empty text in the navigation
        // line.
        EXPECT_EQ (PluginLogCapture::takeNewLines().front(),
                   std::string ("webviewIsReady fired, navigating to: ") + (c.url != nullptr ? c.url : ""));

        if (c.expectedLocation != nullptr)
        {
            juce::String location;
            // The result of runUntil is ignored on purpose; the EXPECT below reports the last
            // location seen.
            runUntil ([&]
            {
                location = pageValue (*holder, "location.href").toString();
                return location == c.expectedLocation;
            });
            EXPECT_EQ (location, c.expectedLocation) << c.loggedUrl;
        }
    }
}

// Position and size of a window inside its parent.
juce::Rectangle<int> geometryOf (void* window)
{
    // Each call opens and closes a display connection of its own, because runUntil polls it
    // repeatedly; x and y come back relative to the parent window.
    auto* display = XOpenDisplay (nullptr);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry (display, (::Window) reinterpret_cast<std::uintptr_t> (window), &root, &x, &y, &width, &height, &border, &depth);
    XCloseDisplay (display);
    return { x, y, (int) width, (int) height };
}

TEST (WebViewHolder, AttachesToTheWindowOriginAndResizesThere)
{
    auto holder = create ("about:blank");
    ASSERT_TRUE (runUntil ([&] { return holder->webViewReady.load(); }));

    EditorWindow editor;
    PluginLogCapture::takeNewLines();

    // A null holder or a null window returns without logging, which the empty log check below
    // proves.
    addWebViewToHWND (holder.get(), nullptr);
    addWebViewToHWND (nullptr, editor.nativeHandle());
    EXPECT_TRUE (PluginLogCapture::takeNewLines().empty());

    addWebViewToHWND (holder.get(), editor.nativeHandle());
    EXPECT_EQ (PluginLogCapture::takeNewLines(), (Lines { "WebView attached to HWND" }));

    auto* viewWindow = holder->webView->getViewHandle();
    // Once attached, the view sits at its parent's origin.
    EXPECT_TRUE (runUntil ([&] { return geometryOf (viewWindow) == juce::Rectangle<int> (0, 0, 1296, 810); }, 60000))
        << geometryOf (viewWindow).toString();

    // The x and y given here (10, 20) are not where the view lands: the size is applied but the
    // view stays at (0, 0) inside its parent.
    setWebViewBounds (holder.get(), 10, 20, 640, 400);
    EXPECT_TRUE (runUntil ([&] { return geometryOf (viewWindow) == juce::Rectangle<int> (0, 0, 640, 400); }, 60000))
        << geometryOf (viewWindow).toString();

    // Both calls take a null holder; the test only needs them to return.
    setWebViewBounds (nullptr, 0, 0, 10, 10);
    destroyWebView (nullptr);
}
} // namespace
