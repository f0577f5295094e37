/*
 * Checks the WebView against a running engine, driving the JUCE message loop on the test thread
 * until callbacks arrive. Most tests serve pages from a Site held in memory, get a placed view
 * from makeReadyView, then read page state back by evaluating scripts, polling with waitForValue
 * until the answer is no longer void. The tests cover when readiness comes and what it gates, the
 * user agent, the local origin with its fetches, storage and 404s, init scripts, the page signal,
 * how results are typed, and what happens to callbacks when a view is destroyed.
 */
#include "WebViewTestSupport.h"

using namespace kestrune::webview_test;

namespace
{
// Registered at namespace scope so gtest sets up JUCE and the parking window before any test;
// without DISPLAY the window stays null and placeInParkingWindow fails its assertion.
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

TEST (WebViewReadiness, ComesAfterConstructionAndGatesScripts)
{
    bool ready = false;
    bool evaluatedInReadiness = false;
    WebView::Options options;
    // Evaluating from inside the readiness callback shows that scripts are already accepted by the
    // time it runs.
    options.webviewIsReady = [&] (WebView& view)
    {
        ready = true;
        evaluatedInReadiness = view.evaluateJavascript ("1");
    };

    // The view is given no fetchResource, since readiness does not depend on a page being served.
    WebView view (std::move (options));
    ASSERT_TRUE (view.loadedOK());
    EXPECT_FALSE (ready);
    EXPECT_NE (view.getViewHandle(), nullptr);

    // Before readiness scripts and navigation are refused.
    EXPECT_FALSE (view.evaluateJavascript ("1"));
    EXPECT_FALSE (view.navigate ("about:blank"));

    // Nothing starts until the view has a window.
    runFor (300);
    // The 300 ms run gives the engine time to start if it were going to, so false here shows that
    // starting waits for placement.
    EXPECT_FALSE (ready);
    placeInParkingWindow (view);

    ASSERT_TRUE (runUntil ([&] { return ready; }));
    EXPECT_TRUE (evaluatedInReadiness);
    EXPECT_TRUE (view.navigate ("about:blank"));
}

TEST (WebViewOptions, UserAgentReachesThePage)
{
    // The whole string is compared with navigator.userAgent, so anything the engine added before
    // or after it would fail the test.
    const std::string agent = "Mozilla/5.0 (Test) KestruneTest/1.0";
    bool ready = false;
    Site site;
    site.pages["/index.html"] = "<html></html>";
    WebView::Options options;
    options.enableDebugMode = true;
    options.customUserAgent = agent;
    options.fetchResource = site.fetcher();
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };

    WebView view (std::move (options));
    placeInParkingWindow (view);
    ASSERT_TRUE (runUntil ([&] { return ready; }));
    EXPECT_EQ (waitForValue (view, "navigator.userAgent").toString(), juce::String (agent));
}

TEST (WebViewLocalOrigin, ServesPagesFetchesStorageAnd404)
{
    Site site;
    // The page runs both fetches together and writes window.checks only once both settle; a
    // rejection stores its message instead, so the test always reads one object, and an empty
    // failure string marks success.
    site.pages["/index.html"] = R"(<html><body><script type="module" src="/app.mjs"></script><script>
        window.checks = null;
        Promise.all([
            fetch('/data.json?x=1').then(r => r.json().then(body => [r.status, body.answer])),
            fetch('/missing.txt').then(r => r.status)
        ]).then(([data, missing]) => {
            localStorage.setItem('k', 'stored');
            window.checks = { dataStatus: data[0], answer: data[1], missing: missing,
                              storage: localStorage.getItem('k'), origin: location.origin, secure: isSecureContext };
        }, e => { window.checks = { failure: String(e) }; });
        </script></body></html>)";
    // The key includes the query, because the fetcher looks up the full requested path; without
    // "?x=1" this fetch would get a 404.
    site.pages["/data.json?x=1"] = R"({"answer": 42})";
    // app.mjs imports lib.mjs, so moduleValue arriving shows that module imports also go through
    // the fetcher, which serves .mjs as application/javascript.
    site.pages["/app.mjs"] = "import { value } from '/lib.mjs'; window.moduleValue = value;";
    site.pages["/lib.mjs"] = "export const value = 'from module';";

    auto view = makeReadyView (site);
    const auto checks = waitForValue (*view, "window.checks");

    EXPECT_EQ (checks["failure"].toString(), "");
    EXPECT_EQ ((int) checks["dataStatus"], 200);
    EXPECT_EQ ((int) checks["answer"], 42);
    EXPECT_EQ ((int) checks["missing"], 404);
    EXPECT_EQ (checks["storage"].toString(), "stored");
    EXPECT_TRUE ((bool) checks["secure"]);
    // location.origin has no trailing slash while localOriginUrl ends with one, hence the appended
    // "/".
    EXPECT_EQ (checks["origin"].toString() + "/", juce::String (WebView::localOriginUrl()));
    EXPECT_EQ (waitForValue (*view, "window.moduleValue").toString(), "from module");

    // The page itself was asked for as "/", the data with its query.
    ASSERT_FALSE (site.requests.empty());
    // The fetcher maps "/" to "/index.html", so this first request is the page itself.
    EXPECT_EQ (site.requests.front(), "/");
    EXPECT_NE (std::find (site.requests.begin(), site.requests.end(), "/data.json?x=1"), site.requests.end());
}

TEST (WebViewInitScript, RunsBeforePageScriptsInEveryDocumentAndFrame)
{
    Site site;
    // Comparing the mark with the document's own path means a mark left over from another document
    // reads false.
    const std::string report = "<script>window.sawInit = window.__initMark === location.pathname;</script>";
    site.pages["/index.html"] = "<html><body>" + report + "<iframe id='f' src='/frame.html'></iframe></body></html>";
    site.pages["/frame.html"] = "<html><body>" + report + "</body></html>";
    site.pages["/second.html"] = "<html><body>" + report + "</body></html>";

    auto view = makeReadyView (site, { "window.__initMark = location.pathname;" });

    EXPECT_TRUE ((bool) waitForValue (*view, "window.sawInit"));
    // The frame is read only once its document is complete; until then the expression gives
    // undefined and waitForValue keeps polling.
    EXPECT_TRUE ((bool) waitForValue (*view, "(() => { const f = document.getElementById('f').contentWindow;"
                                             " return f && f.document.readyState === 'complete' ? f.sawInit : undefined; })()"));

    // A navigation by the page itself, then one by the program.
    evaluate (*view, "location.href = '/second.html'");
    // Testing the path first keeps the old document's sawInit from ending the wait.
    EXPECT_TRUE ((bool) waitForValue (*view, "location.pathname === '/second.html' ? window.sawInit : undefined"));

    ASSERT_TRUE (view->navigate (WebView::localOriginUrl() + "index.html"));
    EXPECT_TRUE ((bool) waitForValue (*view, "location.pathname === '/index.html' ? window.sawInit : undefined"));
}

TEST (WebViewPageSignal, IsHeardWithoutAScriptAndLeavesThePageAsItWas)
{
    Site site;
    // The page records what it sees of window.webkit, so "undefined" means listening for the
    // signal put no such object into the page.
    site.pages["/index.html"] = "<html><body><script>window.pageSawWebkit = typeof window.webkit;</script></body></html>";
    // The fourth argument names the DOM event that counts as the signal.
    auto view = makeReadyView (site, {}, {}, "test-signal");
    EXPECT_EQ (waitForValue (*view, "window.pageSawWebkit").toString(), "undefined");

    // Some other event, or none, is not the signal.
    evaluate (*view, "document.dispatchEvent(new Event('other-signal'))");
    runFor (200);
    // The 200 ms run gives a wrongly heard event time to arrive before the signal is taken.
    EXPECT_FALSE (view->takePageSignal());

    // A flood of signals is heard too.
    evaluate (*view, "for (let i = 0; i < 1000; i++) document.dispatchEvent(new Event('test-signal'))");
    ASSERT_TRUE (runUntil ([&] { return view->takePageSignal(); }));
    runFor (200);
    // A thousand events leave one pending signal, not many: once taken, nothing remains after
    // another 200 ms.
    EXPECT_FALSE (view->takePageSignal());

    // A signal after the program asked again is heard again, also from a page loaded anew.
    ASSERT_TRUE (view->navigate (WebView::localOriginUrl() + "index.html"));
    // Waiting for the new document to be complete keeps the next event from going to the document
    // being replaced.
    EXPECT_EQ (waitForValue (*view, "document.readyState === 'complete' ? window.pageSawWebkit : undefined").toString(), "undefined");
    evaluate (*view, "document.dispatchEvent(new Event('test-signal'))");
    EXPECT_TRUE (runUntil ([&] { return view->takePageSignal(); }));

    // A view without a signal event cannot tell, so its caller always looks.
    Site plain;
    plain.pages["/index.html"] = "<html></html>";
    EXPECT_TRUE (makeReadyView (plain)->takePageSignal());
}

TEST (WebViewEvaluation, GivesParsedValuesAndErrors)
{
    Site site;
    site.pages["/index.html"] = "<html><body></body></html>";
    auto view = makeReadyView (site);

    struct Case
    {
        const char* script;
        juce::var expected;
    };

    // 2 ** 53 is 9007199254740992, beyond 32 bits, so it must arrive as a 64-bit integer; 1e21 is
    // whole but beyond the int64 range, so it stays a double. null, undefined, a function and a
    // Symbol all arrive as void.
    const Case cases[] = {
        { "1 + 1", juce::var ((juce::int64) 2) },
        { "2 ** 53", juce::var ((juce::int64) 9007199254740992LL) },
        { "-7", juce::var ((juce::int64) -7) },
        { "1.5", juce::var (1.5) },
        { "1e21", juce::var (1e21) },
        { "'caf\\u00e9 \\ud83c\\udfb5 \"q\"'", juce::var (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb5 \"q\""))) },
        { "true", juce::var (true) },
        { "null", juce::var() },
        { "undefined", juce::var() },
        { "(function () {})", juce::var() },
        { "Symbol('s')", juce::var() },
    };

    for (const auto& c : cases)
    {
        const auto evaluation = evaluate (*view, c.script);
        EXPECT_EQ (evaluation.error, "") << c.script;
        // Whole numbers come back as integers (32 or 64 bits, whichever holds them).
        const bool sameKind = c.expected.isInt64() ? (evaluation.result.isInt() || evaluation.result.isInt64())
                                                   : evaluation.result.hasSameTypeAs (c.expected);
        // For "1 + 1" a 32-bit int 2 passes this check, and var equality below still finds it
        // equal to the int64 2.
        EXPECT_TRUE (sameKind) << c.script << " gave " << juce::JSON::toString (evaluation.result);
        EXPECT_EQ (evaluation.result, c.expected) << c.script;
    }

    // The browser does not keep the order of an object's members in results.
    const auto structured = evaluate (*view, "({ list: [1, 'two', { three: 3.25 }], empty: {}, nothing: null })").result;
    // Array order is kept, unlike member order, so the list can be compared as text.
    EXPECT_EQ (juce::JSON::toString (structured["list"], true), R"([1, "two", {"three": 3.25}])");
    // An empty object arrives as an object with no properties, not as void.
    EXPECT_EQ (structured["empty"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_TRUE (structured.hasProperty ("nothing"));
    // A null member stays present as a key whose value is void.
    EXPECT_TRUE (structured["nothing"].isVoid());

    const auto thrown = evaluate (*view, "throw new Error('boom')");
    EXPECT_NE (thrown.error.find ("boom"), std::string::npos) << thrown.error;
    // A thrown error fills only the error text; the result stays void.
    EXPECT_TRUE (thrown.result.isVoid());

    const auto syntax = evaluate (*view, "1 +");
    EXPECT_FALSE (syntax.error.empty());

    // Completions come back in the order of the requests.
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        view->evaluateJavascript (std::to_string (i), [&order] (const std::string&, const juce::var& v) { order.push_back ((int) v); });
    runUntil ([&] { return order.size() == 5; });
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (WebViewLifetime, NothingArrivesAfterDestruction)
{
    Site site;
    site.pages["/index.html"] = "<html><body></body></html>";
    // Keeps the engine running, so that a late completion would be seen.
    auto keeper = makeReadyView (site);
    auto view = makeReadyView (site);

    bool completed = false;
    // The shared int counts copies of the handler: two while the view holds it, one once the view
    // has destroyed it.
    auto capture = std::make_shared<int> (0);
    view->evaluateJavascript ("new Promise(() => {}); 5", [&completed, capture] (const std::string&, const juce::var&) { completed = true; });
    EXPECT_EQ (capture.use_count(), 2);

    // No message loop has run since the request, so the completion is still pending when the view
    // goes.
    view.reset();
    EXPECT_EQ (capture.use_count(), 1) << "the completion must die with the view";

    runFor (300);
    EXPECT_FALSE (completed);

    // A view destroyed before it became ready never reports readiness.
    bool ready = false;
    WebView::Options options;
    options.webviewIsReady = [&ready] (WebView&) { ready = true; };
    auto shortLived = std::make_unique<WebView> (std::move (options));
    // Destroyed before it was placed in a window, so it never started; the 200 ms run gives a late
    // readiness call time to show.
    shortLived.reset();
    runFor (200);
    EXPECT_FALSE (ready);

    // The engine starts again for a later view.
    auto another = makeReadyView (site);
    // A view made after the others were destroyed still answers a script end to end.
    EXPECT_EQ ((int) evaluate (*another, "6 * 7").result, 42);
}
} // namespace
