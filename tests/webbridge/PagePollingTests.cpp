// The whole page channel in a real web view: the local page, its init script, the watchers,
// the poll and the dispatch into the holder's slots.
#include "support/PluginLogCapture.h"
#include "support/ProcessInfo.h"

#include "webview/WebViewTestSupport.h"

#include "webbridge/PageEvents.h"
#include "webbridge/PagePolling.h"
#include "webbridge/WebViewWrapper.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrune;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

namespace fs = std::filesystem;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new webview_test::JuceEnvironment());

struct Received
{
    std::vector<std::string> scales;
    std::vector<std::string> chords;
    std::vector<std::string> selections;
    std::vector<std::vector<int>> midi;
};

void onScale (const char* data, void* context) { static_cast<Received*> (context)->scales.push_back (data); }
void onChord (const char* data, void* context) { static_cast<Received*> (context)->chords.push_back (data); }
void onSelection (const char* data, void* context) { static_cast<Received*> (context)->selections.push_back (data); }
void onMidi (const char*, const std::uint8_t* bytes, int count, void* context)
{
    static_cast<Received*> (context)->midi.emplace_back (bytes, bytes + count);
}

// The page posts a scale on its own once it has loaded, and raises its events on request.
constexpr const char* pageHtml = R"(<!doctype html><html><body><script>
window.addEventListener('load', () => setTimeout(() => {
  window.webkit.messageHandlers.scaleChanged.postMessage('c_diatonic');
}, 0));
</script></body></html>)";

TEST (PagePolling, MessagesTravelFromThePageToTheSlots)
{
    char folderTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folder = mkdtemp (folderTemplate);
    std::ofstream (folder / "index.html") << pageHtml;

    auto* wrapper = createWebView (("file://" + (folder / "index.html").string()).c_str());
    ASSERT_NE (wrapper, nullptr);
    Received received;
    setScaleChangedCallback (wrapper, onScale, &received);
    setChordChangedCallback (wrapper, onChord, &received);
    setSketchpadNodeSelectedCallback (wrapper, onSelection, &received);
    setMidiOutputCallback (wrapper, onMidi, &received);
    webview_test::placeInParkingWindow (*wrapper->webView);

    // The editor polls only once the page counts as loaded, long after the view is ready;
    // earlier scripts would be dropped.
    ASSERT_TRUE (webview_test::runUntil ([&] { return wrapper->webViewReady.load(); }));

    // The editor's timer: poll every 33 ms.
    const auto pollUntil = [&] (const std::function<bool()>& condition)
    {
        return webview_test::runUntil ([&]
        {
            pollWebViewMessages (wrapper);
            webview_test::runFor (33);
            return condition();
        });
    };

    ASSERT_TRUE (pollUntil ([&] { return isPageLoaded (wrapper) && ! received.scales.empty(); }));
    EXPECT_THAT (received.scales, ElementsAre ("c_diatonic"));

    injectChordWatcher (wrapper);
    injectSketchpadSelectionWatcher (wrapper);
    evaluateScript (wrapper, R"(
        window.dispatchEvent(new CustomEvent('chordChanged', { detail: { chord: { root: 2, prime_form_kinda: [0, 4, 7], chord_type: 'major' } } }));
        window.dispatchEvent(new CustomEvent('sketchpadNodeClicked', { detail: { nodeId: 'n\'1' } }));
        window.webkit.messageHandlers.midiOutput.postMessage({ port: 'A', data: [144, 60, 300] });)");
    ASSERT_TRUE (pollUntil ([&] { return ! received.midi.empty(); }));

    EXPECT_THAT (received.chords, ElementsAre (R"({"root":2,"pitchClasses":[0,2,4,7],"name":"major","original_voicing":[]})"));
    EXPECT_THAT (received.selections, ElementsAre ("n'1"));
    EXPECT_THAT (received.midi, ElementsAre (std::vector<int> { 144, 60, 44 }));

    destroyWebView (wrapper);
    webview_test::runFor (100);

    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 IsSupersetOf ({ "fetchResource: / (text/html, " + std::to_string (fs::file_size (folder / "index.html")) + " bytes)",
                                 std::string ("pollWebViewMessages: running callback smoke test (1+1)..."),
                                 std::string ("SMOKE TEST PASSED: 1+1 = 2 (callback works!)"),
                                 std::string ("Shim injection result: injected"),
                                 std::string (">>> PAGE LOADED (via poll)"),
                                 std::string (">>> SCALE CHANGED: 'c_diatonic'") }));
    fs::remove_all (folder);
}

// The page counts the drains it runs: each one resets window.__pluginMsgDropped to 0. With
// ?busy it posts a record every 10 ms, so that every tick has something to collect.
constexpr const char* drainCountingPage = R"(<!doctype html><html><body><script>
window.drains = 0;
Object.defineProperty(window, '__pluginMsgDropped', { configurable: true, get() { return 0; }, set(v) { if (v === 0) window.drains++; } });
if (location.search === '?busy')
  setInterval(() => window.webkit.messageHandlers.scaleChanged.postMessage('c_diatonic'), 10);
</script></body></html>)";

// Opens the drain-counting page and polls until it counts as loaded and no drain is open.
WebViewWrapper* openDrainCountingPage (const fs::path& folder, const char* query)
{
    std::ofstream (folder / "index.html") << drainCountingPage;
    auto* wrapper = createWebView (("file://" + (folder / "index.html").string() + query).c_str());
    if (wrapper == nullptr)
        return nullptr;

    webview_test::placeInParkingWindow (*wrapper->webView);
    EXPECT_TRUE (webview_test::runUntil ([&] { return wrapper->webViewReady.load(); }));
    EXPECT_TRUE (webview_test::runUntil ([&]
    {
        pollWebViewMessages (wrapper);
        webview_test::runFor (33);
        return isPageLoaded (wrapper);
    }));
    EXPECT_TRUE (webview_test::runUntil ([&] { return ! wrapper->drainInFlight; }));
    return wrapper;
}

int drainsSoFar (WebViewWrapper* wrapper)
{
    return (int) webview_test::evaluate (*wrapper->webView, "window.drains").result;
}

TEST (PagePolling, AnIdlePageIsDrainedOnlyWhenItQueuesARecord)
{
    char folderTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folder = mkdtemp (folderTemplate);
    auto* wrapper = openDrainCountingPage (folder, "");
    ASSERT_NE (wrapper, nullptr);
    Received received;
    setScaleChangedCallback (wrapper, onScale, &received);

    // Two seconds of ticks: one of every ninety drains all the same, for records pushed past
    // the shims.
    const auto before = drainsSoFar (wrapper);
    for (int tick = 0; tick < 60; ++tick)
    {
        pollWebViewMessages (wrapper);
        webview_test::runFor (33);
    }
    ASSERT_TRUE (webview_test::runUntil ([&] { return ! wrapper->drainInFlight; }));
    EXPECT_LE (drainsSoFar (wrapper) - before, 1);

    // A record that the page queues is collected.
    evaluateScript (wrapper, "window.webkit.messageHandlers.scaleChanged.postMessage('d_diatonic')");
    EXPECT_TRUE (webview_test::runUntil ([&]
    {
        pollWebViewMessages (wrapper);
        webview_test::runFor (33);
        return ! received.scales.empty();
    }));
    EXPECT_THAT (received.scales, ElementsAre ("d_diatonic"));

    destroyWebView (wrapper);
    webview_test::runFor (100);
    fs::remove_all (folder);
}

// The page's word that a record waits counts only once a drain has been handed over: a
// drain that the view refuses (here: too many evaluations wait for a stopped program) leaves
// it due, and the next poll drains, not the every-90th.
TEST (PagePolling, ASignalWhoseDrainWasRefusedStaysDue)
{
    char folderTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folder = mkdtemp (folderTemplate);
    auto* wrapper = openDrainCountingPage (folder, "");
    ASSERT_NE (wrapper, nullptr);
    Received received;
    setScaleChangedCallback (wrapper, onScale, &received);
    auto& view = *wrapper->webView;

    // The poll after the refused one must not be a periodic drain, which would drain anyway.
    if ((wrapper->pollCount + 2) % pollsPerPeriodicDrain == 0)
        pollWebViewMessages (wrapper);

    // A record pushed past the queue's own signal, then the signal: the program passes it on
    // before this evaluation's answer.
    webview_test::evaluate (view, "Array.prototype.push.call(window.__pluginMsgQueue, { type: 'scaleChanged', data: 'e_diatonic' });"
                                  "document.dispatchEvent(new Event('kestrune-records-queued')); 1");

    const auto programs = testing_support::webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);
    ASSERT_TRUE (testing_support::stopProcess (programs[0]));
    int sent = 0, answered = 0;
    while (view.evaluateJavascript ("1", [&answered] (const std::string&, const juce::var&) { ++answered; }))
        ++sent;
    ASSERT_GT (sent, 0);
    const auto handedOver = wrapper->drainsHandedOver;
    pollWebViewMessages (wrapper);
    EXPECT_EQ (wrapper->drainsHandedOver, handedOver) << "the drain is refused";

    ASSERT_TRUE (testing_support::continueProcess (programs[0]));
    ASSERT_TRUE (webview_test::runUntil ([&] { return answered == sent; }));
    pollWebViewMessages (wrapper);
    EXPECT_EQ (wrapper->drainsHandedOver, handedOver + 1);
    EXPECT_TRUE (webview_test::runUntil ([&] { return ! wrapper->drainInFlight; }));
    EXPECT_THAT (received.scales, ElementsAre ("e_diatonic"));

    destroyWebView (wrapper);
    webview_test::runFor (100);
    fs::remove_all (folder);
}

// Each view is drained on every 90th of its own polls: with two windows polled in turn,
// both get their periodic drains.
TEST (PagePolling, EachViewHasItsOwnPeriodicDrain)
{
    char folderTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folderA = mkdtemp (folderTemplate);
    char secondTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folderB = mkdtemp (secondTemplate);
    WebViewWrapper* wrappers[] = { openDrainCountingPage (folderA, ""), openDrainCountingPage (folderB, "") };
    ASSERT_NE (wrappers[0], nullptr);
    ASSERT_NE (wrappers[1], nullptr);

    int drainsBefore[2], pollsBefore[2];
    for (int i = 0; i < 2; ++i)
    {
        drainsBefore[i] = drainsSoFar (wrappers[i]);
        pollsBefore[i] = wrappers[i]->pollCount;
    }

    // Two periodic drains' worth of polls of each view, in turn (a poll that waits for its
    // drain's answer does not count).
    const int polls = 2 * pollsPerPeriodicDrain;
    ASSERT_TRUE (webview_test::runUntil ([&]
    {
        for (int i = 0; i < 2; ++i)
            if (wrappers[i]->pollCount - pollsBefore[i] < polls)
                pollWebViewMessages (wrappers[i]);
        webview_test::runFor (33);
        return wrappers[0]->pollCount - pollsBefore[0] >= polls && wrappers[1]->pollCount - pollsBefore[1] >= polls;
    }));
    for (auto* wrapper : wrappers)
        ASSERT_TRUE (webview_test::runUntil ([&] { return ! wrapper->drainInFlight; }));

    EXPECT_EQ (drainsSoFar (wrappers[0]) - drainsBefore[0], 2);
    EXPECT_EQ (drainsSoFar (wrappers[1]) - drainsBefore[1], 2);

    for (auto* wrapper : wrappers)
        destroyWebView (wrapper);
    webview_test::runFor (100);
    fs::remove_all (folderA);
    fs::remove_all (folderB);
}

// A drain whose answer does not come holds up the next one only for the time limit; then a
// drain goes ahead again, with one log line. Both answers are handled once the program
// answers again.
TEST (PagePolling, AnUnansweredDrainHoldsUpTheNextOneOnlyForTheTimeLimit)
{
    char folderTemplate[] = "/tmp/kestrune-polling-XXXXXX";
    const fs::path folder = mkdtemp (folderTemplate);
    auto* wrapper = openDrainCountingPage (folder, "?busy");
    ASSERT_NE (wrapper, nullptr);
    const auto drains = [&] { return drainsSoFar (wrapper); };
    const auto before = drains();
    const auto handedOverBefore = wrapper->drainsHandedOver;

    const auto programs = testing_support::webViewPrograms();
    ASSERT_EQ (programs.size(), 1u);
    ASSERT_TRUE (testing_support::stopProcess (programs[0]));
    PluginLogCapture::takeNewLines();

    // Ticks while the program cannot answer; the page's word that records wait cannot come
    // through, so only the every-90th drains go.
    std::vector<double> handedOverAt;
    const bool twoDrains = webview_test::runUntil ([&]
    {
        const auto handedOver = wrapper->drainsHandedOver;
        pollWebViewMessages (wrapper);
        if (wrapper->drainsHandedOver != handedOver)
            handedOverAt.push_back (wrapper->drainHandedOverAt);
        webview_test::runFor (33);
        return handedOverAt.size() >= 2;
    });
    const auto logged = PluginLogCapture::takeNewLines();
    ASSERT_TRUE (testing_support::continueProcess (programs[0]));
    ASSERT_TRUE (twoDrains);

    EXPECT_EQ (wrapper->drainsHandedOver, handedOverBefore + 2);
    EXPECT_GE (handedOverAt[1] - handedOverAt[0], drainAnswerTimeLimitMs) << "ticks whose drain is unanswered send none";
    EXPECT_THAT (logged, Contains ("Page drain " + std::to_string (handedOverBefore + 1)
                                   + " unanswered for 2000 ms: the next drain goes ahead without it"));

    ASSERT_TRUE (webview_test::runUntil ([&] { return wrapper->newestDrainAnswered == handedOverBefore + 2; }));
    EXPECT_EQ (wrapper->drainInFlight, 0u);
    EXPECT_EQ (drains() - before, 2);

    // Polling goes on as before: the next drain comes once the page's next record is heard of.
    EXPECT_TRUE (webview_test::runUntil ([&]
    {
        pollWebViewMessages (wrapper);
        webview_test::runFor (33);
        return drains() - before >= 3;
    }));
    EXPECT_EQ (drains() - before, 3);

    destroyWebView (wrapper);
    webview_test::runFor (100);
    fs::remove_all (folder);
}
} // namespace
