// Views open at the same time, in this program and in another one, share the page's stored
// data: every IndexedDB write that any of them makes succeeds, and a view opened afterwards
// reads all of them back.
#include "WebViewTestSupport.h"
#include "support/PluginLogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

using namespace kestrune;
using namespace kestrune::webview_test;

namespace
{
const auto* juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

// Writes at a steady pace, each in a transaction of its own, as a page that saves as the user
// goes; a failed open counts every write as failed. The first errors are kept.
const std::string writerPage = R"(<html><body><script>
    window.writer = { ok: 0, failed: 0, errors: [] };
    function openWrites() {
        return new Promise(function (resolve, reject) {
            const request = indexedDB.open('kestrune-writes', 1);
            request.onupgradeneeded = function () { request.result.createObjectStore('writes'); };
            request.onsuccess = function () { resolve(request.result); };
            request.onerror = function () { reject(request.error); };
        });
    }
    function failed(error) { if (++writer.failed <= 3) writer.errors.push(String(error && error.name)); }
    window.startWriting = function (tag, count, intervalMs) {
        openWrites().then(function (db) {
            let next = 0;
            const timer = setInterval(function () {
                if (next === count) { clearInterval(timer); return; }
                const key = tag + '-' + next++;
                let settled = false;
                try {
                    const transaction = db.transaction('writes', 'readwrite');
                    transaction.objectStore('writes').put(key, key);
                    transaction.oncomplete = function () { if (! settled) { settled = true; ++writer.ok; } };
                    transaction.onabort = function () { if (! settled) { settled = true; failed(transaction.error); } };
                } catch (e) { failed(e); }
            }, intervalMs);
        }, function (error) { for (let i = 0; i < count; ++i) failed(error); });
    };
    window.readAll = function () {
        openWrites().then(function (db) {
            const request = db.transaction('writes').objectStore('writes').getAllKeys();
            request.onsuccess = function () { window.keys = request.result; };
            request.onerror = function () { window.keys = 'read failed: ' + request.error.name; };
        }, function (error) { window.keys = 'open failed: ' + error.name; });
    };
    </script></body></html>)";

// Two programs on one data folder failed a few percent of such writes: with a write every
// 100 ms the first failures came only after tens of seconds, with one every 20 ms within
// seconds. Longer or slower runs, for a measurement: KESTRUNE_TEST_WRITES,
// KESTRUNE_TEST_WRITE_INTERVAL_MS.
int fromEnvironment (const char* name, int fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && std::atoi (value) > 0 ? std::atoi (value) : fallback;
}

const int writesPerView = fromEnvironment ("KESTRUNE_TEST_WRITES", 300);
const int writeIntervalMs = fromEnvironment ("KESTRUNE_TEST_WRITE_INTERVAL_MS", 20);

struct Written
{
    int ok = 0;
    int failed = 0;
    std::string errors;
};

void startWriting (WebView& view, const std::string& tag)
{
    ASSERT_EQ ((int) waitForValue (view, "window.startWriting ? 1 : undefined"), 1);
    EXPECT_TRUE (evaluate (view, "startWriting('" + tag + "', " + std::to_string (writesPerView) + ", " + std::to_string (writeIntervalMs) + "), 0")
                     .error.empty());
}

Written waitForWrites (WebView& view)
{
    const auto result = waitForValue (view, "writer.ok + writer.failed === " + std::to_string (writesPerView)
                                                + " ? [writer.ok, writer.failed, writer.errors.join(' ')] : undefined",
                                      120000 + writesPerView * writeIntervalMs);
    if (! result.isArray() || result.size() != 3)
        return { 0, writesPerView, "no result" };

    return { (int) result[0], (int) result[1], result[2].toString().toStdString() };
}

// What a view opened now finds of the writes tagged so.
void expectEveryWriteStored (const std::vector<std::string>& tags)
{
    Site site;
    site.pages["/index.html"] = writerPage;
    auto reader = makeReadyView (site);
    // A view that never came up says why in the plug-in log.
    if (reader->getViewHandle() == nullptr || reader->programProcessId() < 0)
        for (const auto& line : PluginLogCapture::takeNewLines())
            std::printf ("plug-in log: %s\n", line.c_str());
    ASSERT_EQ ((int) waitForValue (*reader, "window.readAll ? 1 : undefined"), 1);
    evaluate (*reader, "readAll(), 0");
    const auto keys = waitForValue (*reader, "window.keys");
    ASSERT_TRUE (keys.isArray()) << keys.toString();

    std::set<std::string> stored;
    for (const auto& key : *keys.getArray())
        stored.insert (key.toString().toStdString());

    int missing = 0;
    for (const auto& tag : tags)
        for (int i = 0; i < writesPerView; ++i)
            missing += stored.count (tag + "-" + std::to_string (i)) == 0 ? 1 : 0;

    EXPECT_EQ (missing, 0) << "of " << tags.size() * writesPerView << " writes";
}

TEST (SharedStorage, TwoViewsOfOneProgramLoseNoWrite)
{
    Site site;
    site.pages["/index.html"] = writerPage;
    auto first = makeReadyView (site);
    auto second = makeReadyView (site);
    EXPECT_EQ (first->programProcessId(), second->programProcessId()) << "one program, so one writer of the data";

    startWriting (*first, "first");
    startWriting (*second, "second");
    const auto firstWritten = waitForWrites (*first);
    const auto secondWritten = waitForWrites (*second);

    EXPECT_EQ (firstWritten.failed, 0) << firstWritten.errors;
    EXPECT_EQ (secondWritten.failed, 0) << secondWritten.errors;
    std::printf ("failed writes: %d of %d and %d of %d\n", firstWritten.failed, writesPerView, secondWritten.failed, writesPerView);

    first.reset();
    second.reset();
    expectEveryWriteStored ({ "first", "second" });
}

// Run by the next test in a process of its own: writes from one view and says how it went.
TEST (SharedStorage, DISABLED_WriteFromAnotherProgram)
{
    const juce::File resultFile (std::getenv ("KESTRUNE_TEST_RESULT_FILE"));
    Site site;
    site.pages["/index.html"] = writerPage;
    auto view = makeReadyView (site);
    resultFile.replaceWithText ("writing " + juce::String (view->programProcessId()));
    startWriting (*view, "other");
    const auto written = waitForWrites (*view);
    view.reset();
    runFor (200);
    resultFile.replaceWithText (juce::String (written.ok) + " " + juce::String (written.failed) + " " + written.errors);
}

TEST (SharedStorage, ViewsOfTwoProgramsLoseNoWrite)
{
    const juce::TemporaryFile resultFile;
    ::setenv ("KESTRUNE_TEST_RESULT_FILE", resultFile.getFile().getFullPathName().toRawUTF8(), 1);

    Site site;
    site.pages["/index.html"] = writerPage;
    auto view = makeReadyView (site);

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=SharedStorage.DISABLED_WriteFromAnotherProgram" },
                              0));
    const auto otherResult = [&] { return resultFile.getFile().loadFileAsString(); };
    ASSERT_TRUE (runUntil ([&] { return otherResult().isNotEmpty(); }, 120000)) << "the other program never wrote";
    EXPECT_EQ (otherResult(), "writing " + juce::String (view->programProcessId())) << "one web view program, so one writer of the data";

    startWriting (*view, "this");
    const auto written = waitForWrites (*view);
    ASSERT_TRUE (runUntil ([&] { return ! otherResult().startsWith ("writing"); }, 120000 + writesPerView * writeIntervalMs))
        << "the other program never finished";
    other.waitForProcessToFinish (60000);

    const auto parts = juce::StringArray::fromTokens (otherResult(), " ", "");
    const auto otherFailed = parts[1].getIntValue();
    EXPECT_EQ (written.failed, 0) << written.errors;
    EXPECT_EQ (parts[0].getIntValue() + otherFailed, writesPerView) << otherResult();
    EXPECT_EQ (otherFailed, 0) << otherResult();
    std::printf ("failed writes: %d of %d here and %d of %d in the other program\n", written.failed, writesPerView, otherFailed, writesPerView);

    view.reset();
    expectEveryWriteStored ({ "this", "other" });
}
} // namespace
