// The whole road in one long-lived process: a real processor with its audio thread, a real
// editor in a real window under Xvfb, the fixture web application, and recording MIDI
// devices. The tests run in order and share the session; the first window of the process
// waits for the page-loaded latch (about 10 s), later windows start at once.
#include "GuiTestSupport.h"
#include "processor/RecordingMidiDevices.h"
#include "support/PluginLogCapture.h"
#include "support/ProcessInfo.h"
#include "support/Screenshot.h"
#include "support/SharedRecordReader.h"
#include "support/TestEnvironment.h"

#include "processor/HostParameters.h"
#include "shared/SharedState.h"

#include <iostream>
#include <thread>

using namespace kestrune;
using namespace kestrune::gui_test;

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// Device identifiers and names that need escaping on their way into the page.
const juce::String portA ("port-a");
const juce::String portB ("port\\b");
const juce::String nameB ("Synth \"B\" 'two'");

class PlayHead : public juce::AudioPlayHead
{
public:
    std::atomic<double> bpm { 120.0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        return info;
    }
};

// Calls processBlock every 2 ms, like a host's audio thread.
class AudioThread
{
public:
    explicit AudioThread (OrvelleProcessor& p) : processor (p)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 96);
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> audio (2, 96);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                audio.clear();
                midi.clear();
                processor.processBlock (audio, midi);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    // Until a whole block has begun and ended after the call (the one under way may have
    // read its parameters before), however long a busy machine keeps this thread waiting.
    bool waitForNextWholeBlock()
    {
        const auto target = blocks.load() + 2;
        return runUntil ([&] { return blocks.load() >= target; }, 60000);
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
        processor.setPlayHead (nullptr);
    }

    PlayHead playHead;

private:
    OrvelleProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

struct Session
{
    std::shared_ptr<RecordingMidi> devices;
    std::unique_ptr<OrvelleProcessor> processor;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<EditorWindow> window;
};

Session& session()
{
    static Session s;
    return s;
}

juce::var pageState()
{
    return evaluateInPage (session().window->editor(), "window.fixtureState()");
}

juce::Array<juce::var> pageEvents (const juce::String& type)
{
    juce::Array<juce::var> found;
    const auto state = pageState();
    if (const auto* events = state["events"].getArray())
        for (const auto& event : *events)
            if (event["type"].toString() == type)
                found.add (event);
    return found;
}

// Waits for the n-th event of a type in the current document.
juce::var waitForEvent (const juce::String& type, int n = 1, int timeoutMs = 60000)
{
    juce::var event;
    runUntil ([&]
    {
        const auto events = pageEvents (type);
        if (events.size() < n)
            return false;
        event = events[n - 1];
        return true;
    }, timeoutMs);
    return event;
}

void raiseInPage (const juce::String& event, const juce::String& detailJson)
{
    evaluateInPage (session().window->editor(), "window.fixtureRaise('" + event + "', " + detailJson + ")");
}

template <typename Parameter>
Parameter& parameter (const char* id)
{
    return *dynamic_cast<Parameter*> (session().processor->parameters.getParameter (id));
}

// A rising edge that the audio thread sees, then the switch back that it sees too.
void pulse (const char* id)
{
    auto& trigger = parameter<juce::AudioParameterBool> (id);
    trigger.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (session().audio->waitForNextWholeBlock());
    trigger.setValueNotifyingHost (0.0f);
    ASSERT_TRUE (session().audio->waitForNextWholeBlock());
}

bool onlyNotesSent (const juce::String& id, const std::vector<RecordingMidi::Bytes>& expected)
{
    return session().devices->messagesTo (id) == expected;
}

class EditorRoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testing_support::processScratchFolder();
        auto& s = session();
        s.devices = std::make_shared<RecordingMidi>();
        s.devices->addDevice (portA, "Synth A");
        s.devices->addDevice (portB, nameB);
        s.processor = std::make_unique<OrvelleProcessor> (s.devices->makeDevices(), createOrvelleEditor);

        // State as a restore would leave it, for the editor to replay.
        s.processor->storeNextChordSettings (R"({"mode":"circle","steps":3})");
        s.processor->storeTablature (R"([[0,3],[1,5]])");
        s.processor->setMidiOutputsSettings (R"([{"type":4,"outputPortId":"nowhere"}])");
        s.processor->setMidiOutputsSettings ("[]");
        s.processor->setCurrentChord ("Restored", 2, 0x0094, {});
        s.audio = std::make_unique<AudioThread> (*s.processor);
    }

    static void TearDownTestSuite()
    {
        auto& s = session();
        s.window.reset();
        s.audio.reset();
        s.processor.reset();
    }
};
} // namespace

TEST_F (EditorRoad, FirstWindowWaitsForTheLatchThenSynchronisesOnce)
{
    auto& s = session();
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    s.window = std::make_unique<EditorWindow> (*s.processor);
    auto& editor = s.window->editor();
    ASSERT_NE (editor.getWebViewWrapper(), nullptr);
    EXPECT_EQ (editor.getWidth(), 1296);
    EXPECT_EQ (editor.getHeight(), 810);
    EXPECT_FALSE (editor.isResizable());

    ASSERT_TRUE (runUntil ([] { return pageState()["portLists"].size() > 0; }, 60000));
    // 300 ticks of 33 ms; a busy machine stretches the ticks, so only the lower bound is
    // tight (about 10.5 s on an idle machine).
    const auto waited = juce::Time::getMillisecondCounterHiRes() - opened;
    EXPECT_GT (waited, 9000.0);
    EXPECT_LT (waited, 45000.0);
    runFor (300);

    const auto state = pageState();
    ASSERT_EQ (state["portLists"].size(), 1);
    EXPECT_EQ (state["portLists"][0].toString(),
               R"([{"id":"port-a","name":"Synth A"},{"id":"port\\b","name":"Synth \"B\" 'two'"}])");
    EXPECT_EQ (s.processor->getOpenMidiOutputIds(), juce::StringArray (portA, portB));
    EXPECT_EQ ((int) state["watchers"], 10);
    EXPECT_EQ ((int) state["badges"], 1);
    EXPECT_TRUE (state["badgeText"].toString().startsWith ("v1.1.4 | ")) << state["badgeText"].toString();

    // Replays, each once.
    EXPECT_EQ (pageEvents ("setMidiOutputs").size(), 1);
    const auto nextChord = pageEvents ("setNextChordSettings");
    ASSERT_EQ (nextChord.size(), 1);
    EXPECT_EQ (nextChord[0]["detail"]["mode"].toString(), "circle");
    const auto tablature = pageEvents ("setTablature");
    ASSERT_EQ (tablature.size(), 1);
    EXPECT_EQ (juce::JSON::toString (tablature[0]["detail"]["tablature"], true), "[[0, 3], [1, 5]]");
    EXPECT_EQ (juce::JSON::toString (tablature[0]["pendingTablature"], true), "[[0, 3], [1, 5]]");
    const auto chord = pageEvents ("setChord");
    ASSERT_EQ (chord.size(), 1);
    EXPECT_EQ (chord[0]["detail"]["chordName"].toString(), "Restored");

    const auto bpm = pageEvents ("setBpm");
    ASSERT_EQ (bpm.size(), 1);
    EXPECT_DOUBLE_EQ ((double) bpm[0]["detail"]["bpm"], 120.0);
    EXPECT_EQ (testing_support::SharedRecordReader().bpmTimes100(), 12000);

    const auto scale = pageEvents ("setScale");
    ASSERT_EQ (scale.size(), 1);
    const auto hostScale = makeScaleId (parameter<juce::AudioParameterChoice> (ParameterIds::scaleRoot).getIndex(),
                                        parameter<juce::AudioParameterChoice> (ParameterIds::scaleClass).getIndex());
    EXPECT_EQ (scale[0]["detail"]["scale"].toString(), hostScale);
    EXPECT_EQ (scale[0]["pendingScale"].toString(), hostScale);
}

TEST_F (EditorRoad, PageFillsExactlyTheEditorArea)
{
    auto& editor = session().window->editor();
    const auto state = pageState();
    EXPECT_EQ ((int) state["viewWidth"], 1296);
    EXPECT_EQ ((int) state["viewHeight"], 810);

    // The whole screen, cut to the window: the page's frame must run along the editor's edges.
    const auto image = testing_support::takeScreenshot();
    ASSERT_TRUE (image.isValid());

    const auto area = editor.getScreenBounds();
    const auto pixel = [&] (int x, int y) { return image.getPixelAt (area.getX() + x, area.getY() + y); };
    const auto isFrame = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() > 200; };
    const auto isPage = [] (juce::Colour c) { return c.getRed() < 60 && c.getGreen() > 150 && c.getBlue() > 60 && c.getBlue() < 140; };

    for (const auto [x, y] : { std::pair { 0, 0 }, { 1295, 0 }, { 0, 809 }, { 1295, 809 }, { 648, 0 }, { 648, 809 }, { 0, 405 }, { 1295, 405 } })
        EXPECT_TRUE (isFrame (pixel (x, y))) << x << "," << y << " " << pixel (x, y).toDisplayString (false);
    EXPECT_TRUE (isPage (pixel (648, 405))) << pixel (648, 405).toDisplayString (false);

    // Just outside the editor: the title bar above, the screen's background around.
    for (const auto [x, y] : { std::pair { 648, -1 }, { -1, 405 }, { 1296, 405 }, { 648, 810 } })
        EXPECT_FALSE (isFrame (pixel (x, y)) || isPage (pixel (x, y))) << x << "," << y;

    if (HasFailure())
    {
        const auto saved = juce::File::getCurrentWorkingDirectory().getChildFile ("editor_e2e-page.png");
        saved.deleteFile();
        juce::FileOutputStream out (saved);
        juce::PNGImageFormat().writeImageToStream (image, out);
        std::cout << "screen: " << saved.getFullPathName() << ", editor at " << area.toString() << std::endl;
    }
}

TEST_F (EditorRoad, RawMidiFromThePagePassesOnlyWhileNoRouteExists)
{
    auto& editor = session().window->editor();
    evaluateInPage (editor, "window.fixtureSendMidi('port-a', [0x90, 60, 100])");
    ASSERT_TRUE (runUntil ([] { return session().devices->messagesTo (portA).size() == 1u; }, 60000));
    EXPECT_TRUE (onlyNotesSent (portA, { { 0x90, 60, 100 } }));
    session().devices->clearSends();
}

TEST_F (EditorRoad, PageChordReachesTheProcessorTheRoutesAndTheSharedRecord)
{
    auto& s = session();
    raiseInPage ("midiOutputsChanged",
                 R"({ midiOutputs: [ { type: 4, outputPortId: "port-a", channel: 1, octave: 0 } ] })");
    ASSERT_TRUE (runUntil ([&] { return s.processor->getOutputConfigCount() == 1; }, 60000));

    raiseInPage ("chordChanged",
                 R"({ chord: { root: 0, prime_form_kinda: [0, 4, 7], chord_type: "maj", original_voicing: [60, 64, 67] } })");
    ASSERT_TRUE (runUntil ([&] { return s.devices->messagesTo (portA).size() == 3u; }, 60000));

    EXPECT_TRUE (onlyNotesSent (portA, { { 0x91, 60, 127 }, { 0x91, 64, 127 }, { 0x91, 67, 127 } }));
    EXPECT_EQ (s.processor->getCurrentChordName(), "maj");
    const testing_support::SharedRecordReader record;
    EXPECT_EQ (record.chordName(), "maj");
    EXPECT_EQ (record.chordRoot(), 0);
    EXPECT_EQ (record.chordBitmask(), 0x91);

    // Raw MIDI from the page is refused now that a route exists.
    s.devices->clearSends();
    evaluateInPage (s.window->editor(), "window.fixtureSendMidi('port-a', [0x90, 61, 100])");
    runFor (200);
    EXPECT_EQ (s.devices->messagesTo (portA).size(), 0u);
}

TEST_F (EditorRoad, PageEventReachesTheProcessorWithinAboutOneTick)
{
    // From the page's dispatch of "chordChanged" (its clock) to the processor holding the chord.
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i)
    {
        const juce::String name ("timed" + juce::String (i));
        const auto dispatched = (double) evaluateInPage (session().window->editor(),
            "window.fixtureRaise('chordChanged', { chord: { root: 2, prime_form_kinda: [0, 4, 7], chord_type: '" + name + "' } })");
        ASSERT_TRUE (runUntil ([&] { return session().processor->getCurrentChordName() == name; }, 60000));
        delays.push_back ((double) juce::Time::currentTimeMillis() - dispatched);
        runFor (i * 7 % 33); // land at different points of the tick
    }
    std::sort (delays.begin(), delays.end());
    std::cout << "[ measure ] page event to processor call, ms: min " << delays.front() << ", median "
              << delays[delays.size() / 2] << ", max " << delays.back() << std::endl;
    // About one 33 ms tick (a median near 25 ms on an idle machine); the bounds leave a busy
    // machine ten times that, and still fail a page that is polled only now and then.
    EXPECT_LT (delays[delays.size() / 2], 250.0);
    EXPECT_LT (delays.back(), 1000.0);
}

TEST_F (EditorRoad, PageScaleMovesTheHostParametersAndIsNotEchoed)
{
    const int scaleEventsBefore = pageEvents ("setScale").size();
    raiseInPage ("scaleChanged", "{ scale: 'fs_harmonic_minor' }");
    ASSERT_TRUE (runUntil ([] { return parameter<juce::AudioParameterChoice> (ParameterIds::scaleRoot).getIndex() == 6; }, 60000));
    EXPECT_EQ (parameter<juce::AudioParameterChoice> (ParameterIds::scaleClass).getIndex(), 3);
    runFor (300);
    EXPECT_EQ (pageEvents ("setScale").size(), scaleEventsBefore);
    const testing_support::SharedRecordReader record;
    EXPECT_EQ (record.scaleRoot(), 6);
    EXPECT_EQ (record.scaleClass(), 3);
}

TEST_F (EditorRoad, HostScaleAndTempoReachThePage)
{
    auto& s = session();
    const int scaleEvents = pageEvents ("setScale").size();
    parameter<juce::AudioParameterChoice> (ParameterIds::scaleRoot) = 4;
    parameter<juce::AudioParameterChoice> (ParameterIds::scaleClass) = 4;
    const auto scale = waitForEvent ("setScale", scaleEvents + 1);
    EXPECT_EQ (scale["detail"]["scale"].toString(), "octatonic_2");
    EXPECT_EQ (scale["pendingScale"].toString(), "octatonic_2");

    const int bpmEvents = pageEvents ("setBpm").size();
    s.audio->playHead.bpm = 120.2;
    const auto bpm = waitForEvent ("setBpm", bpmEvents + 1);
    EXPECT_NEAR ((double) bpm["detail"]["bpm"], 120.2, 1e-9);
    EXPECT_EQ (testing_support::SharedRecordReader().bpmTimes100(), 12020);

    s.audio->playHead.bpm = 120.25;
    runFor (300);
    EXPECT_EQ (pageEvents ("setBpm").size(), bpmEvents + 1);
}

TEST_F (EditorRoad, ProcessorChoicesReachThePage)
{
    raiseInPage ("availableChordsChanged",
                 R"({ chords: [ { name: "Am", root: 9, pitchClasses: [0, 4, 9] }, { name: "F", root: 5, pitchClasses: [0, 5, 9] } ] })");
    raiseInPage ("adjacentScalesChanged", "{ adjacentScales: ['d_diatonic'] }");
    raiseInPage ("pivotModulationsChanged", "{ pivotModulations: ['e_acoustic'] }");
    raiseInPage ("sketchpadNodesChanged", R"({ nodes: [ { id: "n1", scaleLabel: "C" }, { id: "n'2", scaleLabel: "D", root: 2 } ] })");
    runFor (200);

    const int chords = pageEvents ("setChord").size();
    pulse (ParameterIds::nextChord);
    const auto chord = waitForEvent ("setChord", chords + 1);
    EXPECT_TRUE (chord["detail"]["chordName"].toString() == "Am" || chord["detail"]["chordName"].toString() == "F")
        << chord["detail"]["chordName"].toString();

    const int scales = pageEvents ("setScale").size();
    pulse (ParameterIds::rndAdjacent);
    EXPECT_EQ (waitForEvent ("setScale", scales + 1)["detail"]["scale"].toString(), "d_diatonic");
    pulse (ParameterIds::rndPivot);
    const auto pivot = waitForEvent ("setScale", scales + 2);
    EXPECT_EQ (pivot["detail"]["scale"].toString(), "e_acoustic");
    EXPECT_EQ (pivot["pendingScale"].toString(), "octatonic_2"); // the event form, not the timer's

    parameter<juce::AudioParameterChoice> (ParameterIds::sketchpadNode) = 2;
    const auto node = waitForEvent ("selectSketchpadNode");
    EXPECT_EQ (node["detail"]["nodeId"].toString(), "n'2");
    EXPECT_EQ ((int) node["detail"]["index"], 2);
}

// The page's events of a type dispatched at or after a time of the page's clock.
int pageEventsSince (const juce::String& type, double since)
{
    int count = 0;
    for (const auto& event : pageEvents (type))
        if ((double) event["at"] >= since)
            ++count;
    return count;
}

bool portListSentSince (double since)
{
    const auto state = pageState();
    if (const auto* times = state["portListTimes"].getArray())
        for (const auto& time : *times)
            if ((double) time >= since)
                return true;
    return false;
}

// Chord changes raised by the page that reached the processor, counted in the plug-in log.
int chordsLogged (const std::vector<std::string>& lines, const juce::String& name)
{
    int count = 0;
    for (const auto& line : lines)
        if (line.rfind (">>> CHORD CHANGED: ", 0) == 0 && juce::String (line).contains (name))
            ++count;
    return count;
}

// A new document of the app, however it comes, gets what a new page gets once it has said
// "loaded" (or, brought back from the page cache, says it again), and what it reports
// reaches the processor. A record that the page queues while its document goes arrives too.
TEST_F (EditorRoad, EveryNewDocumentOfTheAppGetsWhatANewPageGets)
{
    auto& s = session();
    auto& editor = s.window->editor();

    struct Way
    {
        const char* name;
        const char* script;
    };
    const Way ways[] = {
        { "reload", "location.reload()" },
        { "navigation", "location.href = 'index.html?x'" },
        { "back", "history.back()" },
        { "forward", "history.forward()" },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        PluginLogCapture::takeNewLines();
        const auto leftBehind = juce::String ("leftBehind-") + way.name;
        const double started = (double) evaluateInPage (editor, "Date.now()");
        evaluateInPage (editor, "window.addEventListener('pagehide', function () { window.fixtureRaise('chordChanged', "
                                "{ chord: { root: 3, prime_form_kinda: [0, 4, 7], chord_type: '" + leftBehind + "' } }); }); "
                                "setTimeout(function () { " + juce::String (way.script) + "; }, 0); 0");

        EXPECT_TRUE (runUntil ([&] { return portListSentSince (started); }, 60000)) << "the new document got no port list";
        runFor (300);

        // Chord changes after the new document: counted before the steps are looked at, as
        // the figure of what reaches the plug-in.
        constexpr int raised = 5;
        const juce::String name = juce::String ("after-") + way.name;
        for (int i = 0; i < raised; ++i)
            raiseInPage ("chordChanged", R"({ chord: { root: 1, prime_form_kinda: [0, 4, 7], chord_type: ")" + name + juce::String (i) + R"(" } })");
        std::vector<std::string> lines;
        runUntil ([&]
        {
            const auto fresh = PluginLogCapture::takeNewLines();
            lines.insert (lines.end(), fresh.begin(), fresh.end());
            return chordsLogged (lines, name + juce::String (raised - 1)) > 0;
        }, 20000);
        const int delivered = chordsLogged (lines, name);
        std::cout << "[ measure ] after " << way.name << ": " << delivered << " of " << raised
                  << " chord changes from the page reached the plug-in" << std::endl;
        EXPECT_EQ (delivered, raised);
        EXPECT_EQ (s.processor->getCurrentChordName(), name + juce::String (raised - 1));
        EXPECT_EQ (chordsLogged (lines, leftBehind), 1) << "the record queued as the document went";

        const auto state = pageState();
        EXPECT_EQ ((int) state["watchers"], 10);
        EXPECT_EQ ((int) state["badges"], 1);
        for (const auto* type : { "setMidiOutputs", "setNextChordSettings", "setTablature", "setBpm", "setScale" })
            EXPECT_EQ (pageEventsSince (type, started), 1) << type;
        EXPECT_GE (pageEventsSince ("setChord", started), 1);
    }
}

TEST_F (EditorRoad, PageLoadedAgainAfterItsWebProcessDiedGetsWhatANewPageGets)
{
    auto& s = session();
    const auto before = pageState()["documentId"].toString();
    ASSERT_FALSE (testing_support::killWebProcesses().empty());

    // The view loads the page again by itself; the editor then sends the new document all
    // that a first page gets, once.
    ASSERT_TRUE (runUntil ([&]
    {
        const auto state = pageState();
        return state["documentId"].toString() != before && state["portLists"].size() > 0;
    }, 15000));
    runFor (300);

    const auto state = pageState();
    EXPECT_EQ (state["portLists"].size(), 1);
    EXPECT_EQ ((int) state["watchers"], 10);
    EXPECT_EQ ((int) state["badges"], 1);
    EXPECT_EQ (pageEvents ("setMidiOutputs").size(), 1);
    EXPECT_EQ (pageEvents ("setNextChordSettings").size(), 1);
    const auto tablature = pageEvents ("setTablature");
    ASSERT_EQ (tablature.size(), 1);
    EXPECT_EQ (juce::JSON::toString (tablature[0]["detail"]["tablature"], true), "[[0, 3], [1, 5]]");
    const auto chord = pageEvents ("setChord");
    ASSERT_EQ (chord.size(), 1);
    EXPECT_EQ (chord[0]["detail"]["chordName"].toString(), s.processor->getCurrentChordName());
    const auto bpm = pageEvents ("setBpm");
    ASSERT_EQ (bpm.size(), 1);
    EXPECT_NEAR ((double) bpm[0]["detail"]["bpm"], s.audio->playHead.bpm.load(), 1e-9);
    const auto scale = pageEvents ("setScale");
    ASSERT_EQ (scale.size(), 1);
    EXPECT_EQ (scale[0]["detail"]["scale"].toString(),
               makeScaleId (parameter<juce::AudioParameterChoice> (ParameterIds::scaleRoot).getIndex(),
                            parameter<juce::AudioParameterChoice> (ParameterIds::scaleClass).getIndex()));

    // The new watchers report to the processor.
    raiseInPage ("chordChanged", R"({ chord: { root: 5, prime_form_kinda: [0, 4, 7], chord_type: "afterCrash" } })");
    EXPECT_TRUE (runUntil ([&] { return s.processor->getCurrentChordName() == "afterCrash"; }, 60000));
}

TEST_F (EditorRoad, SecondWindowStartsAtOnceAndReplaysOnce)
{
    auto& s = session();
    s.window.reset();
    s.window = std::make_unique<EditorWindow> (*s.processor);
    // No 300-tick wait: the port list comes a tick or two after the page has loaded, where
    // a wait of its own would take seconds. Counted from the page's load, since a busy
    // machine may take long to start the view and load the page.
    ASSERT_TRUE (runUntil ([] { return pageState()["portLists"].size() > 0; }, 60000));
    const auto state = pageState();
    ASSERT_FALSE (state["loadedAt"].isVoid() || state["firstPortsAt"].isVoid());
    EXPECT_LT ((double) state["firstPortsAt"] - (double) state["loadedAt"], 3000.0);
    runFor (300);

    EXPECT_EQ (pageEvents ("setNextChordSettings").size(), 1);
    EXPECT_EQ (pageEvents ("setTablature").size(), 1);
    EXPECT_EQ (pageEvents ("setMidiOutputs").size(), 1);
    EXPECT_EQ (pageEvents ("setChord").size(), 1);
    EXPECT_EQ ((int) pageState()["watchers"], 10);
}

// A host's restore (undo, a preset, reloading the project) while the page is shown: the page
// is sent the restored texts and chord once, and nothing it reported before that, queued or
// on its way, undoes the restore.
TEST_F (EditorRoad, StateRestoredWhileThePageIsShownReachesItAndIsNotUndone)
{
    auto& s = session();
    auto& editor = s.window->editor();
    auto* wrapper = editor.getWebViewWrapper();
    ASSERT_NE (wrapper, nullptr);
    const auto storedTablature = [&]
    {
        const juce::ScopedLock lock (s.processor->stateLock);
        return s.processor->tablature;
    };
    const auto edit = [&] (const char* step)
    {
        return evaluateInPage (editor, juce::String ("window.fixtureEditTablature(") + step + ")").toString();
    };

    // The user edits, the host keeps an undo point, the user edits again.
    const auto saved = edit ("[2, 7]");
    ASSERT_TRUE (runUntil ([&] { return storedTablature() == saved; }, 60000));
    juce::MemoryBlock undoPoint;
    s.processor->getStateInformation (undoPoint);
    const auto edited = edit ("[3, 8]");
    ASSERT_TRUE (runUntil ([&] { return storedTablature() == edited; }, 60000));

    // One more report of the old tablature waits in the page, queued without a word to the
    // program (it is collected only by a periodic drain).
    evaluateInPage (editor, "Array.prototype.push.call(window.__pluginMsgQueue, { type: 'tablatureChanged', data: "
                            "JSON.stringify(JSON.parse(window.fixtureTablature()).concat([[5, 5]])) }); 0");

    const auto before = pageState();
    const auto count = [&before] (const char* type)
    {
        int n = 0;
        for (const auto& event : *before["events"].getArray())
            n += event["type"].toString() == type ? 1 : 0;
        return n;
    };
    const int tablatureReplays = count ("setTablature");

    // The host undoes from a thread of its own.
    std::thread host ([&] { s.processor->setStateInformation (undoPoint.getData(), (int) undoPoint.getSize()); });
    host.join();
    EXPECT_EQ (storedTablature(), saved);

    EXPECT_FALSE (waitForEvent ("setTablature", tablatureReplays + 1).isVoid()) << "the page is sent the restored tablature";
    EXPECT_EQ (evaluateInPage (editor, "window.fixtureTablature()").toString(), saved);

    // Past a periodic drain, nothing the page reported before has landed.
    const int polls = wrapper->pollCount;
    ASSERT_TRUE (runUntil ([&] { return wrapper->pollCount >= polls + 90 && ! wrapper->drainInFlight; }, 60000));
    EXPECT_EQ (storedTablature(), saved);

    // The page's next edit builds on the restored tablature.
    const auto afterUndo = edit ("[4, 9]");
    runUntil ([&] { return storedTablature() == afterUndo; }, 60000);
    std::cout << "[ measure ] restored " << saved << ", after the page's next edit " << storedTablature() << std::endl;
    EXPECT_EQ (afterUndo, saved.dropLastCharacters (1) + ",[4,9]]");
    EXPECT_EQ (storedTablature(), afterUndo);

    // The replay came once, with the other stored texts and the chord, and nothing that a new
    // page gets besides.
    const auto after = pageState();
    EXPECT_EQ (pageEvents ("setTablature").size(), tablatureReplays + 1);
    EXPECT_EQ (pageEvents ("setNextChordSettings").size(), count ("setNextChordSettings") + 1);
    EXPECT_EQ (pageEvents ("setMidiOutputs").size(), count ("setMidiOutputs") + 1);
    EXPECT_EQ (pageEvents ("setChord").size(), count ("setChord") + 1);
    EXPECT_EQ (after["portLists"].size(), before["portLists"].size());
    EXPECT_EQ ((int) after["badges"], 1);
}

TEST_F (EditorRoad, ClosingWindowsWhileNotificationsFlyCrashesNothing)
{
    auto& s = session();
    std::atomic<bool> stop { false };
    // Host automation from another thread: triggers and node selections on every few blocks.
    std::thread automation ([&]
    {
        auto& next = parameter<juce::AudioParameterBool> (ParameterIds::nextChord);
        auto& adjacent = parameter<juce::AudioParameterBool> (ParameterIds::rndAdjacent);
        auto& node = parameter<juce::AudioParameterChoice> (ParameterIds::sketchpadNode);
        for (int i = 0; ! stop.load(); ++i)
        {
            next.setValueNotifyingHost ((i & 1) ? 1.0f : 0.0f);
            adjacent.setValueNotifyingHost ((i & 2) ? 1.0f : 0.0f);
            node.setValueNotifyingHost (node.convertTo0to1 ((float) (i % 3)));
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        s.window.reset();
        runFor (round * 7);
        s.window = std::make_unique<EditorWindow> (*s.processor);
        runFor (150 + round * 40);
    }
    s.window.reset();
    stop = true;
    automation.join();
    runFor (100);

    const juce::ScopedLock l (s.processor->stateLock);
    EXPECT_FALSE (s.processor->onNextChordTriggered);
    EXPECT_FALSE (s.processor->onScaleChosen);
    EXPECT_FALSE (s.processor->onSketchpadNodeChosen);
}
