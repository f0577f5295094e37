/*
 * Tests the page-message dispatch without a web view. The fixture registers a recording callback
 * for each text slot and for the MIDI slot of one WebViewWrapper, then feeds queues through
 * handlePollResult as numbered drains. Each test checks the log lines captured by
 * PluginLogCapture, the calls each slot received and the wrapper's load, replacement and drain
 * state. poll parses the queue strictly, takes the next drain number and returns only the lines
 * written since the previous read, so each check sees only what one answer produced.
 */
#include "support/PluginLogCapture.h"

#include "webbridge/PageMessages.h"
#include "webbridge/PagePolling.h"
#include "shared/PageTextLimits.h"
#include "shared/StrictJson.h"
#include "webbridge/WebViewWrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrune;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
// One delivery to a text slot: the name of the slot whose context it came through, and the text;
// equality lets ElementsAre compare whole calls.
struct TextCall
{
    std::string slot;
    std::string data;
    bool operator== (const TextCall& other) const { return slot == other.slot && data == other.data; }
};

// One delivery to the MIDI slot; nullBytes keeps whether the byte pointer was null, which the
// empty-array case expects even with a count of zero.
struct MidiCall
{
    std::string port;
    std::vector<int> bytes;
    bool nullBytes;
    bool operator== (const MidiCall& other) const
    {
        return port == other.port && bytes == other.bytes && nullBytes == other.nullBytes;
    }
};

// One context per slot, so that each call shows which slot and which context it came through.
struct SlotContext
{
    const char* name;
    std::vector<TextCall>* calls;
    std::string throwOnData; // a callback that throws for this data
};

// Throws a std::runtime_error for the slot's throwOnData text and a plain int for "throw-int", so
// tests reach both of the dispatch's catch paths; otherwise appends the call under the slot's
// name.
void recordText (const char* data, void* context)
{
    auto& slot = *static_cast<SlotContext*> (context);
    if (data == slot.throwOnData)
        throw std::runtime_error ("callback refused " + slot.throwOnData);
    if (std::string (data) == "throw-int")
        throw 42;
    slot.calls->push_back ({ slot.name, data });
}

// The "throwing" port throws before anything is recorded, so the MIDI cases can show that a
// failing callback gives the MIDI error line and the batch still goes on.
void recordMidi (const char* port, const std::uint8_t* bytes, int count, void* context)
{
    if (std::string (port) == "throwing")
        throw std::runtime_error ("device gone");
    auto& calls = *static_cast<std::vector<MidiCall>*> (context);
    calls.push_back ({ port, std::vector<int> (bytes, bytes + count), bytes == nullptr });
}

// Builds a queue record as a var object directly, without JSON text, so tests can pass data of any
// size; the var holds the DynamicObject through JUCE's reference counting.
juce::var record (const char* type, const char* data)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", type);
    object->setProperty ("data", data);
    return object;
}

class PageMessagesTest : public ::testing::Test
{
protected:
    WebViewWrapper wrapper;
    std::vector<TextCall> textCalls;
    std::vector<MidiCall> midiCalls;
    // Each text callback gets the address of one element here as its context, so the vector must
    // not grow after SetUp.
    std::vector<SlotContext> contexts;

    void SetUp() override
    {
        using Setter = void (*) (WebViewWrapper*, PageTextCallback, void*);
        // Pairs each text setter with the type name the page uses; that name is stored in every
        // recorded call, so a test shows which slot a record reached.
        const std::pair<const char*, Setter> setters[] = {
            { "scaleChanged", setScaleChangedCallback },
            { "chordChanged", setChordChangedCallback },
            { "midiOutputsChanged", setMidiOutputsChangedCallback },
            { "nextChordSettingsChanged", setNextChordSettingsChangedCallback },
            { "tablatureChanged", setTablatureChangedCallback },
            { "availableChordsChanged", setAvailableChordsChangedCallback },
            { "availableScalesChanged", setAvailableScalesChangedCallback },
            { "availablePivotModulationsChanged", setAvailablePivotModulationsChangedCallback },
            { "sketchpadNodesChanged", setSketchpadNodesChangedCallback },
            { "sketchpadNodeSelected", setSketchpadNodeSelectedCallback },
        };
        // Reserving before taking &contexts.back() keeps earlier contexts in place; a reallocation
        // in a later push_back would leave the pointers already handed to the wrapper dangling.
        contexts.reserve (std::size (setters));
        for (const auto& [name, setter] : setters)
        {
            contexts.push_back ({ name, &textCalls, {} });
            setter (&wrapper, recordText, &contexts.back());
        }
        setMidiOutputCallback (&wrapper, recordMidi, &midiCalls);
        // Drops the lines written during setup, so each test's first read holds only its own
        // lines.
        PluginLogCapture::takeNewLines();
    }

    // Hands the page's drained queue, given as JSON text, to the dispatch as the answer of
    // the next drain.
    std::vector<std::string> poll (const char* queueJson)
    {
        // A parse failure is reported as a test failure, but the value is still handed on, so the
        // test continues.
        const auto queue = readStrictJson (queueJson);
        EXPECT_TRUE (queue.ok()) << queue.error;
        // No error text, so the answer counts as a drain that succeeded.
        handlePollResult (&wrapper, nextDrain(), {}, queue.value);
        return PluginLogCapture::takeNewLines();
    }

    // Raises drainsHandedOver and returns the new value, as if a drain had just been handed over;
    // its answer then carries the newest number and is never treated as late.
    std::uint64_t nextDrain() { return wrapper.drainsHandedOver = wrapper.drainsHandedOver + 1; }
};

TEST_F (PageMessagesTest, BatchIsDispatchedInPageOrderWithItsLogLines)
{
    // 'c_diatonic' is 10 bytes, hence data_len=10; the empty data of "loaded" gives data_len=0.
    const auto log = poll (R"([{"type":"scaleChanged","data":"c_diatonic"},{"type":"loaded","data":""}])");

    EXPECT_THAT (log, ElementsAre ("pollWebViewMessages got 2 messages",
                                   "  msg[0]: type='scaleChanged' data_len=10",
                                   ">>> SCALE CHANGED: 'c_diatonic'",
                                   "  msg[1]: type='loaded' data_len=0",
                                   ">>> PAGE LOADED (via poll)"));
    EXPECT_THAT (textCalls, ElementsAre (TextCall { "scaleChanged", "c_diatonic" }));
    EXPECT_TRUE (isPageLoaded (&wrapper));
}

TEST_F (PageMessagesTest, EveryLoadedAfterTheFirstIsANewDocumentReportedOnce)
{
    // The first page: the editor's own first steps serve it.
    poll (R"([{"type":"loaded","data":""}])");
    // The first "loaded" only marks the page as loaded; it is not a replaced page.
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));

    // A reload or navigation of the page, or history: a new document, reported once.
    EXPECT_THAT (poll (R"([{"type":"scaleChanged","data":"c_diatonic"},{"type":"loaded","data":""}])"),
                 ::testing::Contains (">>> PAGE LOADED (via poll): a new document"));
    // Taking the flag clears it, so a second take in a row is false.
    EXPECT_TRUE (takeReplacedPageLoaded (&wrapper));
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));
    poll (R"([{"type":"chordChanged","data":"{}"}])");
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));

    // Two documents within one poll still call for the steps once, for the last.
    poll (R"([{"type":"loaded","data":""},{"type":"loaded","data":""}])");
    EXPECT_TRUE (takeReplacedPageLoaded (&wrapper));
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));
    // A null wrapper gives false.
    EXPECT_FALSE (takeReplacedPageLoaded (nullptr));
}

TEST_F (PageMessagesTest, APageReplacedBeforeItsFirstLoadedIsReportedToo)
{
    // The view replaced the page (its web process ended) before the first "loaded" came.
    wrapper.awaitingReplacedPage = true;
    poll (R"([{"type":"scaleChanged","data":"c_diatonic"}])");
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));
    poll (R"([{"type":"loaded","data":""}])");
    EXPECT_TRUE (takeReplacedPageLoaded (&wrapper));
    EXPECT_FALSE (takeReplacedPageLoaded (&wrapper));
    EXPECT_FALSE (wrapper.awaitingReplacedPage);
}

TEST_F (PageMessagesTest, EveryTextTypeReachesItsOwnSlot)
{
    for (const auto& context : contexts)
    {
        textCalls.clear();
        const auto queue = std::string (R"([{"type":")") + context.name + R"(","data":"x\u00e9"}])";
        poll (queue.c_str());
        EXPECT_THAT (textCalls, ElementsAre (TextCall { context.name, "x\xC3\xA9" })) << context.name;
    }
}

TEST_F (PageMessagesTest, RecordsWithNothingToDeliverOnlyLogTheirLine)
{
    // With the chord callback cleared, the chord record still logs its CHORD line but delivers
    // nothing.
    setChordChangedCallback (&wrapper, nullptr, nullptr);
    const auto log = poll (R"([{"type":"scaleChanged","data":""},
                               {"type":"chordChanged","data":"C"},
                               {"type":"tablatureChanged","data":""},
                               {"type":"Loaded","data":""},
                               {"type":"somethingElse","data":"1"},
                               42, "text", [1]])");

    // All 8 entries are counted, but the non-objects 42, "text" and [1] get no msg line. "Loaded"
    // with a capital L is not the load message, so the page stays unloaded. The empty tablature
    // record logs no delivery line.
    EXPECT_THAT (log, ElementsAre ("pollWebViewMessages got 8 messages",
                                   "  msg[0]: type='scaleChanged' data_len=0",
                                   ">>> SCALE CHANGED: ''",
                                   "  msg[1]: type='chordChanged' data_len=1",
                                   ">>> CHORD CHANGED: 'C'",
                                   "  msg[2]: type='tablatureChanged' data_len=0",
                                   "  msg[3]: type='Loaded' data_len=0",
                                   "  msg[4]: type='somethingElse' data_len=1"));
    EXPECT_THAT (textCalls, IsEmpty());
    EXPECT_FALSE (isPageLoaded (&wrapper));
}

TEST_F (PageMessagesTest, MalformedRecordIsDroppedWithALineAndTheBatchGoesOn)
{
    // In each batch the middle record lacks a string type or string data: data missing, a numeric
    // type, type missing, or data null.
    const char* batches[] = {
        R"([{"type":"chordChanged","data":"C"},{"type":"scaleChanged"},{"type":"tablatureChanged","data":"T"}])",
        R"([{"type":"chordChanged","data":"C"},{"type":7,"data":"x"},{"type":"tablatureChanged","data":"T"}])",
        R"([{"type":"chordChanged","data":"C"},{"data":"x"},{"type":"tablatureChanged","data":"T"}])",
        R"([{"type":"chordChanged","data":"C"},{"type":"scaleChanged","data":null},{"type":"tablatureChanged","data":"T"}])",
    };
    for (const auto* batch : batches)
    {
        textCalls.clear();
        const auto log = poll (batch);
        // The five lines are the count, msg[0], the CHORD line, the error for msg[1] and msg[2];
        // tablature logs no delivery line.
        ASSERT_EQ (log.size(), 5u) << batch;
        EXPECT_THAT (log[3], StartsWith ("Error parsing poll result: msg[1] dropped, record has no text member ")) << batch;
        EXPECT_EQ (log[4], "  msg[2]: type='tablatureChanged' data_len=1") << batch;
        EXPECT_THAT (textCalls, ElementsAre (TextCall { "chordChanged", "C" }, TextCall { "tablatureChanged", "T" })) << batch;
    }
}

// A drain answered only after a later one (it outlived its time limit) would deliver its
// records out of the page's order: they are dropped and counted. A failed drain took
// nothing, so it leaves the order alone.
TEST_F (PageMessagesTest, AnswersAreTakenOnlyInTheOrderOfTheDrains)
{
    // Drain 2 fails before drain 1 answers; a failed drain took nothing, so drain 1's late answer
    // is still delivered in full.
    const auto batch = readStrictJson (R"([{"type":"tablatureChanged","data":"one"},{"type":"scaleChanged","data":"c_diatonic"}])").value;
    handlePollResult (&wrapper, 2, "the page is not answering", juce::var());
    handlePollResult (&wrapper, 1, {}, batch);
    EXPECT_THAT (textCalls, ElementsAre (TextCall { "tablatureChanged", "one" }, TextCall { "scaleChanged", "c_diatonic" }));

    handlePollResult (&wrapper, 4, {}, readStrictJson (R"([{"type":"tablatureChanged","data":"four"}])").value);
    PluginLogCapture::takeNewLines();
    // Drain 3 answers after drain 4 was handled, so both of its records are dropped: three calls
    // remain, two from drain 1 and one from drain 4.
    handlePollResult (&wrapper, 3, {}, batch);
    EXPECT_THAT (PluginLogCapture::takeNewLines(), ElementsAre ("Page drain 3 answered after drain 4: its 2 records are dropped"));
    EXPECT_EQ (textCalls.size(), 3u);
    EXPECT_EQ (textCalls.back(), (TextCall { "tablatureChanged", "four" }));
}

// The editor sends the page a stored value: the page's reports of it in drains handed over
// before were made on the older value and must not overwrite it; later drains count again.
TEST_F (PageMessagesTest, ReportsFromDrainsBeforeAReplayAreSetAside)
{
    const char* everyKind = R"([{"type":"tablatureChanged","data":"old"},{"type":"chordChanged","data":"old"},
                                {"type":"midiOutputsChanged","data":"old"},{"type":"nextChordSettingsChanged","data":"old"},
                                {"type":"scaleChanged","data":"c_diatonic"}])";
    // The replays happen while drain 5 is the newest handed over, so answers to drains up to 5
    // lose the replayed kinds; drain 6 is handed over afterwards.
    wrapper.drainsHandedOver = 5;
    setAsideEarlierReports (&wrapper, ReplayedReport::tablature | ReplayedReport::chord);
    // A second call adds its kind to those already set aside, rather than replacing them.
    setAsideEarlierReports (&wrapper, ReplayedReport::midiOutputs);
    wrapper.drainsHandedOver = 6; // drains 4 to 6 are under way

    for (const std::uint64_t drain : { 4, 5 })
    {
        textCalls.clear();
        handlePollResult (&wrapper, drain, {}, readStrictJson (everyKind).value);
        // From drains 4 and 5 the tablature, chord and midiOutputs records are set aside, and only
        // nextChordSettings and scale arrive.
        EXPECT_THAT (textCalls, ElementsAre (TextCall { "nextChordSettingsChanged", "old" }, TextCall { "scaleChanged", "c_diatonic" }))
            << "drain " << drain;
    }
    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 ::testing::Contains ("  msg[0] set aside: the page made it before it was sent the plug-in's value"));

    textCalls.clear();
    handlePollResult (&wrapper, 6, {}, readStrictJson (everyKind).value);
    // Drain 6 was handed over after both replays, so all five records arrive.
    EXPECT_EQ (textCalls.size(), 5u);

    // A later replay sets aside only its own kinds once the earlier drains are all answered.
    setAsideEarlierReports (&wrapper, ReplayedReport::nextChordSettings);
    textCalls.clear();
    handlePollResult (&wrapper, 6, {}, readStrictJson (everyKind).value);
    EXPECT_EQ (textCalls.size(), 4u);
    EXPECT_THAT (textCalls, ::testing::Not (::testing::Contains (TextCall { "nextChordSettingsChanged", "old" })));
}

TEST_F (PageMessagesTest, CallbackExceptionEndsTheBatch)
{
    // contexts[0] belongs to the scaleChanged slot, the first entry in the setter table.
    contexts[0].throwOnData = "bad";
    // The exception's message ends the batch, so the following "loaded" is never handled.
    EXPECT_EQ (poll (R"([{"type":"scaleChanged","data":"bad"},{"type":"loaded","data":""}])").back(),
               "Error parsing poll result: callback refused bad");
    // A throw that is not a std::exception gets the generic line; neither batch reached its
    // "loaded", so the page stays unloaded.
    EXPECT_EQ (poll (R"([{"type":"chordChanged","data":"throw-int"},{"type":"loaded","data":""}])").back(),
               "Unknown error parsing poll result");
    EXPECT_FALSE (isPageLoaded (&wrapper));
}

TEST_F (PageMessagesTest, MidiOutputRecordsBecomeBytes)
{
    struct Case
    {
        const char* data;
        std::vector<MidiCall> expectedCalls;
        bool errorLine;
    };
    // Each case gives the record's data text, the calls expected and whether the MIDI error line
    // appears. Numbers keep their low 8 bits: 300 becomes 44, -1 becomes 255 and 256 becomes 0.
    // Missing data, string data and a top-level array are skipped without a line. Fractional, 1.0
    // or boolean elements, a bad or missing port, trailing text, non-JSON, a bare number or a
    // throwing callback log the error.
    const Case cases[] = {
        { R"({"port":"A","data":[144,60,127]})", { { "A", { 0x90, 0x3C, 0x7F }, false } }, false },
        { R"({"port":"A","data":[300,-1,256]})", { { "A", { 44, 255, 0 }, false } }, false },
        { R"({"port":"A","data":[]})", { { "A", {}, true } }, false },
        { R"({"port":"A"})", {}, false },
        { R"({"port":"A","data":"90 3C"})", {}, false },
        { R"([{"port":"A","data":[1]}])", {}, false },
        { R"({"port":"A","data":[1.5]})", {}, true },
        { R"({"port":"A","data":[1.0]})", {}, true },
        { R"({"port":"A","data":[true]})", {}, true },
        { R"({"port":7,"data":[1]})", {}, true },
        { R"({"data":[1]})", {}, true },
        { R"({"port":"A","data":[1]} trailing)", {}, true },
        { R"(not json)", {}, true },
        { R"(5)", {}, true },
        { R"({"port":"throwing","data":[1]})", {}, true },
    };

    for (const auto& c : cases)
    {
        midiCalls.clear();
        textCalls.clear();
        // A chordChanged record follows the MIDI record, to show the batch goes on after it.
        handlePollResult (&wrapper, nextDrain(), {}, juce::Array<juce::var> { record ("midiOutput", c.data), record ("chordChanged", "C") });
        const auto log = PluginLogCapture::takeNewLines();

        EXPECT_EQ (midiCalls, c.expectedCalls) << c.data;
        const std::vector<std::string> expectedLog = c.errorLine
            ? std::vector<std::string> { "Error parsing MIDI output JSON" }
            : std::vector<std::string> {};
        // Cuts the count and msg[0] lines at the front and the msg[1] and CHORD lines at the end,
        // leaving only what the MIDI record itself logged.
        EXPECT_EQ (std::vector<std::string> (log.begin() + 2, log.end() - 2), expectedLog) << c.data;
        EXPECT_THAT (textCalls, ElementsAre (TextCall { "chordChanged", "C" })) << "the batch goes on after " << c.data;
    }
}

TEST_F (PageMessagesTest, MidiOutputWithoutCallbackOrDataIsSkippedSilently)
{
    // Empty data leaves only the count and msg[0] lines, even with a callback set.
    const auto empty = poll (R"([{"type":"midiOutput","data":""}])");
    EXPECT_EQ (empty.size(), 2u);

    setMidiOutputCallback (&wrapper, nullptr, nullptr);
    // With no callback, even data that is not JSON logs no error.
    const auto unset = poll (R"([{"type":"midiOutput","data":"not json"}])");
    EXPECT_EQ (unset.size(), 2u);
    EXPECT_THAT (midiCalls, IsEmpty());
}

TEST_F (PageMessagesTest, FailedOrEmptyDrainsLogOnlyTheError)
{
    handlePollResult (&wrapper, nextDrain(), "script failed", juce::var());
    EXPECT_THAT (PluginLogCapture::takeNewLines(), ElementsAre ("pollWebViewMessages error: script failed"));

    // Results that are not a non-empty array log nothing, not even the count line.
    for (const auto* result : { "[]", "{}", "\"text\"", "null" })
        EXPECT_THAT (poll (result), IsEmpty()) << result;
    // A null wrapper is ignored: nothing is logged or delivered.
    handlePollResult (nullptr, 1, {}, readStrictJson (R"([{"type":"loaded","data":""}])").value);
    EXPECT_THAT (PluginLogCapture::takeNewLines(), IsEmpty());
}

TEST (PageScriptCompletions, WriteTheirLogLines)
{
    PluginLogCapture::takeNewLines();
    // An integer result is printed and any other result shows as non-int. The shim prints a string
    // result and "?" otherwise. The diagnostic serialises its object under the poll number, and a
    // void result cannot be serialised.
    handleSmokeTestResult ({}, 2);
    handleSmokeTestResult ({}, 2.5);
    handleSmokeTestResult ("no engine", {});
    handleShimInjectionResult ({}, "injected");
    handleShimInjectionResult ({}, 1);
    handleShimInjectionResult ("no engine", {});
    handleDiagCheckResult (90, {}, readStrictJson (R"({"hasPlugin":true,"queueLen":0})").value);
    handleDiagCheckResult (180, "no engine", {});
    handleDiagCheckResult (270, {}, juce::var());

    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 ElementsAre ("SMOKE TEST PASSED: 1+1 = 2 (callback works!)",
                              "SMOKE TEST PASSED: 1+1 = non-int (callback works!)",
                              "SMOKE TEST FAILED: error='no engine'",
                              "Shim injection result: injected",
                              "Shim injection result: ?",
                              "Shim injection error: no engine",
                              "DIAG[90] {\"hasPlugin\": true, \"queueLen\": 0}",
                              "DIAG[180] error: no engine",
                              "DIAG[270] could not serialize result"));
}

TEST (PollSchedule, FirstPollStartsTheOneTimeStepsAndEveryNinetiethRunsTheDiagnostic)
{
    // Process-wide: this test must be the only one of its process that polls.
    const auto first = beginPoll();
    EXPECT_EQ (first.pollCount, 1);
    EXPECT_TRUE (first.runSmokeTest);
    EXPECT_TRUE (first.injectShim);
    EXPECT_FALSE (first.runDiagnostic);

    std::vector<int> diagnosticPolls;
    for (int i = 2; i <= 200; ++i)
    {
        const auto steps = beginPoll();
        ASSERT_EQ (steps.pollCount, i);
        EXPECT_FALSE (steps.runSmokeTest || steps.injectShim);
        if (steps.runDiagnostic)
            diagnosticPolls.push_back (steps.pollCount);
    }
    EXPECT_THAT (diagnosticPolls, ElementsAre (90, 180));
}

TEST (WebViewHolder, NullHolderIsIgnored)
{
    EXPECT_FALSE (isPageLoaded (nullptr));
    // With a null wrapper, the setters, evaluateScript and the poll do nothing.
    setMidiOutputCallback (nullptr, recordMidi, nullptr);
    setScaleChangedCallback (nullptr, recordText, nullptr);
    evaluateScript (nullptr, "1");
    pollWebViewMessages (nullptr);
}
} // namespace

// A page text over the limit is refused where it arrives; the batch goes on.
TEST_F (PageMessagesTest, DataOverThePageTextLimitIsRefusedWithALogLine)
{
    juce::Array<juce::var> batch;
    // A text exactly at maxPageTextBytes, 8388608 in the log, is delivered, and one byte more is
    // refused.
    for (const auto size : { maxPageTextBytes, maxPageTextBytes + 1 })
    {
        const std::string data (size, 't');
        batch.add (record ("tablatureChanged", data.c_str()));
    }
    batch.add (record ("scaleChanged", "c_diatonic"));
    handlePollResult (&wrapper, nextDrain(), {}, batch);

    EXPECT_THAT (PluginLogCapture::takeNewLines(),
                 ElementsAre ("pollWebViewMessages got 3 messages",
                              "  msg[0]: type='tablatureChanged' data_len=8388608",
                              "  msg[1]: type='tablatureChanged' data_len=8388609",
                              "  msg[1] refused: its data is 8388609 bytes, over the limit of 8388608 bytes",
                              "  msg[2]: type='scaleChanged' data_len=10",
                              ">>> SCALE CHANGED: 'c_diatonic'"));
    ASSERT_EQ (textCalls.size(), 2u);
    EXPECT_EQ (textCalls[0].data.size(), maxPageTextBytes);
    EXPECT_EQ (textCalls[1], (TextCall { "scaleChanged", "c_diatonic" }));
}

// The page's report of dropped records is logged; a batch longer than any drain hands over
// is cut (the drain never sends one, so this only guards against a page that meddles).
TEST_F (PageMessagesTest, DroppedRecordsAreLoggedAndOverlongBatchesCut)
{
    // A "dropped" record's data is a count that is only logged with its possible causes; it
    // reaches no slot.
    EXPECT_THAT (poll (R"([{"type":"dropped","data":"904"}])"),
                 ElementsAre ("pollWebViewMessages got 1 messages",
                              "  msg[0]: type='dropped' data_len=3",
                              "Page message queue dropped 904 records (queue full, a record too long for any poll, or one without text type and data)"));

    juce::Array<juce::var> batch;
    for (int i = 0; i < 1000; ++i)
        batch.add (record ("sketchpadNodeSelected", juce::String (i).toRawUTF8()));
    handlePollResult (&wrapper, nextDrain(), {}, batch);
    const auto log = PluginLogCapture::takeNewLines();
    // Only the first 65 of 1000 records are dispatched, and the other 935 are reported on the line
    // after the count, so the last delivery is "64".
    EXPECT_EQ (log.at (1), "pollWebViewMessages ignored 935 messages beyond the first 65");
    EXPECT_EQ (textCalls.size(), 65u);
    EXPECT_EQ (textCalls.back().data, "64");
}
