// What the view gives the pages it shows: the plug-in's init scripts, signal and scripts
// serve the app's origin only, wherever navigation takes the view, a failure to load the
// app's own page ends the view with one line, and no page saves a file.
#include "WebViewTestSupport.h"
#include "support/PluginLogCapture.h"
#include "webview/EmbeddedViewArea.h"
#include "webview/channel/AppOrigin.h"

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

const std::string notTheApp = "the page is not the app's page";

bool anyLine (const std::vector<std::string>& lines, const std::string& start, const std::string& part = {})
{
    for (const auto& line : lines)
        if (line.rfind (start, 0) == 0 && line.find (part, start.size()) != std::string::npos)
            return true;

    return false;
}

// Collects the plug-in log's lines until one begins with the text.
bool waitForLogLine (std::vector<std::string>& lines, const std::string& start, const std::string& part = {}, int timeoutMs = 60000)
{
    return runUntil ([&]
    {
        const auto fresh = PluginLogCapture::takeNewLines();
        lines.insert (lines.end(), fresh.begin(), fresh.end());
        return anyLine (lines, start, part);
    }, timeoutMs);
}

// An address on this machine where nothing listens: a port that was free a moment ago.
std::string unreachableAddress (const std::string& path = "/")
{
    const int probe = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    getsockname (probe, reinterpret_cast<sockaddr*> (&address), &length);
    close (probe);
    return "http://127.0.0.1:" + std::to_string (ntohs (address.sin_port)) + path;
}

bool requested (const Site& site, const std::string& start)
{
    for (const auto& request : site.requests)
        if (request.rfind (start, 0) == 0)
            return true;

    return false;
}

std::string requestStartingWith (const Site& site, const std::string& start)
{
    for (const auto& request : site.requests)
        if (request.rfind (start, 0) == 0)
            return request;

    return {};
}

// A folder of its own that is removed with the object.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::TemporaryFile name;
    juce::File folder = name.getFile();
};

// Another origin with pages of its own: files. Each reports what it found of the plug-in,
// and when it has dispatched the page signal, through requests to the app's origin, which
// the site records.
const char* foreignPage = R"(<html><body><script>
    function report(path, value) { new Image().src = 'kestrune://app/' + path + '?' + encodeURIComponent(JSON.stringify(value)); }
    report('found', { init: typeof window.__initMark, queue: typeof window.__pluginMsgQueue, isPlugin: typeof window.__isPlugin,
                      shim: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.chordChanged) });
    window.__pluginMsgQueue = [{ type: 'chordChanged', data: '{"name":"foreign"}' }];
    for (var i = 0; i < 20; i++) document.dispatchEvent(new Event('test-signal'));
    report('signalled', 1);
    </script></body></html>)";

TEST (WebViewAppOrigin, AnotherOriginsDocumentGetsNothingAndNothingOfItIsRead)
{
    Site site;
    site.pages["/index.html"] = "<html><body>app</body></html>";
    auto view = makeReadyView (site, { "window.__initMark = 'init';" }, {}, "test-signal");
    EXPECT_EQ (waitForValue (*view, "window.__initMark").toString(), "init");

    ScratchFolder foreign;
    const auto foreignFile = foreign.folder.getChildFile ("foreign.html");
    ASSERT_TRUE (foreignFile.replaceWithText (foreignPage));
    const auto foreignUrl = "file://" + foreignFile.getFullPathName().toStdString();

    view->takePageSignal();
    ASSERT_TRUE (view->navigate (foreignUrl));

    // The page ran, found nothing of the plug-in, and dispatched the signal: its requests
    // come in order after anything the view's program heard from it.
    ASSERT_TRUE (runUntil ([&] { return requested (site, "/signalled?"); }, 60000));
    const auto found = juce::URL::removeEscapeChars (requestStartingWith (site, "/found?").substr (7));
    const auto seen = juce::JSON::parse (found);
    EXPECT_EQ (seen["init"].toString(), "undefined") << found;
    EXPECT_EQ (seen["queue"].toString(), "undefined") << found;
    EXPECT_EQ (seen["isPlugin"].toString(), "undefined") << found;
    EXPECT_EQ (seen["shim"].toString(), "undefined") << found;
    EXPECT_FALSE (view->takePageSignal()) << "the signal of another origin's page was heard";

    // No script of the program runs there: neither a drain of its queue nor anything else.
    const auto drained = evaluate (*view, "window.__pluginMsgQueue");
    EXPECT_EQ (drained.error, notTheApp);
    EXPECT_TRUE (drained.result.isVoid()) << juce::JSON::toString (drained.result);

    // about:blank, whose origin comes from the page that opened it, is no document of the app.
    ASSERT_TRUE (view->navigate ("about:blank"));
    ASSERT_TRUE (runUntil ([&] { return evaluate (*view, "1").error == notTheApp; }, 60000));

    // The app's origin comes back with a document that has it all again.
    ASSERT_TRUE (view->navigate (WebView::localOriginUrl() + "index.html"));
    EXPECT_EQ (waitForValue (*view, "window.__initMark").toString(), "init");
    EXPECT_EQ ((int) evaluate (*view, "1 + 1").result, 2);
    evaluate (*view, "document.dispatchEvent(new Event('test-signal'))");
    EXPECT_TRUE (runUntil ([&] { return view->takePageSignal(); }, 60000));
}

TEST (WebViewAppOrigin, AnUnreachableSiteGetsNothingAndTheAppComesBack)
{
    Site site;
    site.pages["/index.html"] = "<html><body>app</body></html>";
    auto view = makeReadyView (site, { "window.__initMark = 'init';" });
    EXPECT_EQ (waitForValue (*view, "window.__initMark").toString(), "init");

    // Nothing listens there: the browser shows its error page, under that address.
    evaluate (*view, "setTimeout(function () { location.href = '" + unreachableAddress() + "'; }, 0); 0");
    ASSERT_TRUE (runUntil ([&] { return evaluate (*view, "1").error == notTheApp; }, 60000));
    EXPECT_NE (view->getViewHandle(), nullptr) << "another site's failure ends nothing";

    ASSERT_TRUE (view->navigate (WebView::localOriginUrl() + "index.html"));
    EXPECT_EQ (waitForValue (*view, "window.__initMark").toString(), "init");
}

// A check put in front of every script: the script runs only in a document of that origin.
TEST (WebViewAppOrigin, TheCheckInFrontOfAScriptPassesOnlyItsOrigin)
{
    Site site;
    site.pages["/index.html"] = "<html><body>app</body></html>";
    auto view = makeReadyView (site);
    const std::string local (web::addressOrigin (WebView::localOriginUrl()).value_or (""));
    ASSERT_EQ (local, "kestrune://app");

    EXPECT_EQ ((int) evaluate (*view, web::appOriginCheck (local) + "1 + 1").result, 2);
    EXPECT_EQ ((int) evaluate (*view, web::appOriginCheck (local) + "var x = 3;\nx * 2").result, 6);

    for (const auto* other : { "kestrune://app2", "kestrune://ap", "https://app", "null" })
    {
        const auto refused = evaluate (*view, web::appOriginCheck (other) + "window.ran = true; 1");
        EXPECT_NE (refused.error.find ("not the app's page"), std::string::npos) << other << ": " << refused.error;
    }

    EXPECT_TRUE (evaluate (*view, "window.ran").result.isVoid());
}

TEST (WebViewAppOrigin, TheAppsOwnPageFailingToLoadEndsTheViewWithOneLine)
{
    for (int opening = 1; opening <= 2; ++opening)
    {
        // The remote page: the first address the view is sent to gives the app's origin.
        const auto page = unreachableAddress ("/index.html");
        WebView::Options options;
        options.log = pluginLog;
        options.webviewIsReady = [page] (WebView& view) { view.navigate (page); };
        auto view = std::make_unique<WebView> (std::move (options));
        PluginLogCapture::takeNewLines();
        placeInParkingWindow (*view);
        const auto* area = web::EmbeddedViewArea::find ((unsigned long) reinterpret_cast<std::uintptr_t> (view->getViewHandle()));
        ASSERT_NE (area, nullptr);

        ASSERT_TRUE (runUntil ([&] { return view->getViewHandle() == nullptr; }, 60000)) << "opening " << opening;
        EXPECT_TRUE (area->shownMessage().contains ("could not be loaded")) << area->shownMessage();
        EXPECT_FALSE (area->shownMessage().containsAnyOf ("\r\n"));
        std::vector<std::string> lines;
        EXPECT_TRUE (waitForLogLine (lines, "Web view program could not load the page: " + page + ": "));
    }
}

// A page that keeps saving files: links with "download" (blob and data addresses, one a
// .desktop file), a frame and a navigation to a type that the view would save.
const char* downloadingPage = R"(<html><body><script>
    window.clicks = 0;
    function save(name, href) {
        var a = document.createElement('a'); a.href = href; a.download = name;
        document.body.appendChild(a); a.click(); a.remove();
    }
    var timer = setInterval(function () {
        save('blob' + window.clicks + '.bin', URL.createObjectURL(new Blob([new Uint8Array(65536)])));
        save('run' + window.clicks + '.desktop', 'data:application/x-desktop,%5BDesktop%20Entry%5D%0AExec=true');
        if (++window.clicks === 10) clearInterval(timer);
    }, 10);
    var frame = document.createElement('iframe'); frame.src = '/payload.bin'; document.body.appendChild(frame);
    </script></body></html>)";

int filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).size();
}

TEST (WebViewDownloads, APageThatKeepsSavingWritesNoFileAndIsLogged)
{
    // The program's home and download folder are fresh folders of this test.
    ScratchFolder home, data;
    const auto downloads = home.folder.getChildFile ("Downloads");
    const auto config = data.folder.getChildFile ("config");
    ASSERT_TRUE (downloads.createDirectory() && config.createDirectory());
    ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));

    struct Variable { const char* name; std::string value; std::string saved; bool wasSet; };
    std::vector<Variable> variables = {
        { "HOME", home.folder.getFullPathName().toStdString(), {}, false },
        { "XDG_CONFIG_HOME", config.getFullPathName().toStdString(), {}, false },
        { "XDG_DATA_HOME", data.folder.getChildFile ("share").getFullPathName().toStdString(), {}, false },
        { "XDG_CACHE_HOME", data.folder.getChildFile ("cache").getFullPathName().toStdString(), {}, false },
        { "XDG_DOWNLOAD_DIR", downloads.getFullPathName().toStdString(), {}, false },
    };
    for (auto& variable : variables)
    {
        if (const auto* value = std::getenv (variable.name))
            variable = { variable.name, variable.value, value, true };
        ::setenv (variable.name, variable.value.c_str(), 1);
    }

    Site site;
    site.pages["/index.html"] = downloadingPage;
    site.pages["/payload.bin"] = std::string (65536, 'x');
    site.pages["/done.html"] = "<html><body>done</body></html>";
    PluginLogCapture::takeNewLines();
    auto view = makeReadyView (site);

    // The program has started with them; this process gets its own back.
    for (const auto& variable : variables)
        if (variable.wasSet)
            ::setenv (variable.name, variable.saved.c_str(), 1);
        else
            ::unsetenv (variable.name);

    ASSERT_EQ ((int) waitForValue (*view, "window.clicks === 10 ? 10 : undefined"), 10);

    // The first refusal of the page is logged; leaving the page logs how many there were.
    std::vector<std::string> lines;
    const bool firstLogged = waitForLogLine (lines, "Web view program: Refused ", "(the view saves no files)");
    ASSERT_TRUE (view->navigate (WebView::localOriginUrl() + "done.html"));
    const bool countLogged = waitForLogLine (lines, "Web view program: Refused ", "downloads in all in the page that was left");

    const int written = filesBelow (home.folder);
    std::cout << "[ measure ] files written by a page that tries to save 20 files and a frame: " << written << std::endl;
    EXPECT_TRUE (firstLogged);
    EXPECT_TRUE (countLogged);
    EXPECT_EQ (written, 0);

    int refusals = 0;
    for (const auto& line : lines)
        if (line.find ("Refused") != std::string::npos)
            std::cout << "[ log ] " << line << std::endl;

    for (const auto& line : lines)
        if (line.rfind ("Web view program: Refused ", 0) == 0 && line.find ("(the view saves no files)") != std::string::npos)
            ++refusals;
    EXPECT_EQ (refusals, 1) << "one line for the page, then a count";

    // The view goes on with the app.
    EXPECT_EQ (waitForValue (*view, "location.pathname === '/done.html' ? document.body.textContent : undefined").toString(), "done");
}
} // namespace
