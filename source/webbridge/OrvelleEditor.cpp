#include "webbridge/OrvelleEditor.h"

#include "processor/ScaleModel.h"
#include "shared/DiagLog.h"
#include "shared/LogLine.h"
#include "shared/SharedState.h"
#include "shared/StrictJson.h"
#include "webbridge/BuildInfo.h"
#include "webbridge/PageEventScripts.h"
#include "webbridge/PageEvents.h"
#include "webbridge/PageLocation.h"
#include "webbridge/PagePolling.h"
#include "webbridge/PluginLog.h"
#include "webview/NativeWindow.h"
#include "webview/ViewMessage.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace kestrune
{
namespace
{
constexpr int editorWidth = 1296;
constexpr int editorHeight = 810;
constexpr int timerIntervalMs = 33;
// Ticks after which the first editor of a process starts polling without having seen the
// page's "loaded" (which only a poll can collect).
constexpr int ticksBeforePageCountsAsLoaded = 300;
// One bit per one-time step (OrvelleEditor::oneTimeSteps).
constexpr int oneTimeStepCount = 16;
constexpr std::uint32_t allOneTimeSteps = (1u << oneTimeStepCount) - 1;

// The page hands its texts over as UTF-8.
juce::String pageText (const char* text) { return juce::String::fromUTF8 (text); }

template <void (OrvelleEditor::*handler) (const juce::String&)>
void onPageText (const char* data, void* context)
{
    if (context != nullptr && data != nullptr)
        (static_cast<OrvelleEditor*> (context)->*handler) (pageText (data));
}

void onMidiOutput (const char* portId, const std::uint8_t* bytes, int count, void* context)
{
    if (context != nullptr && portId != nullptr && bytes != nullptr && count >= 1)
        static_cast<OrvelleEditor*> (context)->handleMidiOutputMessage (pageText (portId), bytes, count);
}

using PageTextSetter = void (*) (WebViewWrapper*, PageTextCallback, void*);

struct PageTextSlot
{
    PageTextSetter setter;
    PageTextCallback callback;
};

// The holder's ten text slots, in the order they are filled.
const PageTextSlot pageTextSlots[] = {
    { setScaleChangedCallback, onPageText<&OrvelleEditor::handleScaleChanged> },
    { setChordChangedCallback, onPageText<&OrvelleEditor::handleChordChanged> },
    { setMidiOutputsChangedCallback, onPageText<&OrvelleEditor::handleMidiOutputsChanged> },
    { setAvailableChordsChangedCallback, onPageText<&OrvelleEditor::handleAvailableChordsChanged> },
    { setAvailableScalesChangedCallback, onPageText<&OrvelleEditor::handleAvailableScalesChanged> },
    { setAvailablePivotModulationsChangedCallback, onPageText<&OrvelleEditor::handleAvailablePivotModulationsChanged> },
    { setNextChordSettingsChangedCallback, onPageText<&OrvelleEditor::handleNextChordSettingsChanged> },
    { setTablatureChangedCallback, onPageText<&OrvelleEditor::handleTablatureChanged> },
    { setSketchpadNodesChangedCallback, onPageText<&OrvelleEditor::handleSketchpadNodesChanged> },
    { setSketchpadNodeSelectedCallback, onPageText<&OrvelleEditor::handleSketchpadNodeSelected> },
};

// JSON string literal (RFC 8259) of a text, written without white space.
juce::String jsonString (const juce::String& text)
{
    return writeJson (juce::var (text), true);
}

// Sets a choice parameter to an index with host notification, when it holds another one.
void moveChoiceParameter (juce::AudioParameterChoice* parameter, int index, int lastIndex)
{
    if (parameter != nullptr && parameter->getIndex() != index)
        parameter->setValueNotifyingHost ((float) index / (float) lastIndex);
}
} // namespace

OrvelleEditor::OrvelleEditor (OrvelleProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor),
      pendingOneTimeSteps (allOneTimeSteps),
      restoresSent (processor.getStateRestoreCount())
{
    setSize (editorWidth, editorHeight);
    setResizable (false, false);
    setOpaque (true);

    webViewWrapper = createWebView (choosePageUrl().toRawUTF8());
    if (webViewWrapper != nullptr)
        installPageMessageCallbacks();
    else
        noViewText = web::noViewMessage();
    installNotificationSenders();

    startTimer (timerIntervalMs);
}

OrvelleEditor::~OrvelleEditor()
{
    // Returns only once the audio thread can no longer reach the senders.
    processorRef.clearNotificationCallbacks();
    stopTimer();

    if (webViewWrapper != nullptr)
    {
        destroyWebView (webViewWrapper);
        webViewWrapper = nullptr;
    }
}

void OrvelleEditor::installPageMessageCallbacks()
{
    setMidiOutputCallback (webViewWrapper, onMidiOutput, this);
    for (const auto& slot : pageTextSlots)
        slot.setter (webViewWrapper, slot.callback, this);
}

void OrvelleEditor::installNotificationSenders()
{
    // Called on the audio thread: they only queue a copy of their arguments.
    processorRef.setNotificationCallbacks (
        [this] (const juce::String& chordName) { notifications.push (NotificationHandOver::Kind::nextChordTriggered, 0, chordName); },
        [this] (const juce::String& scaleId) { notifications.push (NotificationHandOver::Kind::scaleChosen, 0, scaleId); },
        [this] (int nodeIndex, const juce::String& nodeId) { notifications.push (NotificationHandOver::Kind::sketchpadNodeChosen, nodeIndex, nodeId); });
}

void OrvelleEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // Without a view the user is told why in one line, not left with an empty window.
    if (webViewWrapper == nullptr)
    {
        web::drawViewMessage (g, getLocalBounds(), noViewText);
        return;
    }

    if (webViewAttached)
        return;

    auto* peer = getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    addWebViewToHWND (webViewWrapper, peer->getNativeHandle());
    webViewAttached = true;
    placeViewOverEditor();
}

// A host may paint the editor first at a makeshift size (Ardour: one pixel) and size it
// afterwards: the view follows every later size and place, not only the first.
void OrvelleEditor::moved() { placeViewOverEditor(); }
void OrvelleEditor::resized() { placeViewOverEditor(); }

// The standalone shell draws its title bar above the editor inside the same window, so the
// view goes over the editor's own area rather than to the window's origin.
void OrvelleEditor::placeViewOverEditor()
{
    if (webViewWrapper == nullptr || ! webViewAttached)
        return;

    auto* peer = getPeer();
    auto* viewWindow = webViewWrapper->webView->getViewHandle();
    if (peer == nullptr || viewWindow == nullptr)
        return;

    const auto origin = peer->getComponent().getLocalPoint (this, juce::Point<int>());
    web::native::setWindowBounds (viewWindow, origin.x, origin.y, getWidth(), getHeight(), false);
}

//==============================================================================
// What the page is sent of the processor's stored texts and chord, read in one go together
// with the count of the restore they belong to.
struct OrvelleEditor::StoredTexts
{
    std::uint64_t restores = 0;
    juce::String midiOutputsSettings, chordName, nextChordSettings, tablature;
};

struct OrvelleEditor::OneTimeStep
{
    const char* name;
    bool replay; // sends a stored text or the chord: run again after a restore
    void (*run) (OrvelleEditor&, const StoredTexts&);
};

// What a new page is sent once, in this order, all on the same tick. A replay comes after
// its watcher; a step whose work is skipped (empty text) is not tried again.
const OrvelleEditor::OneTimeStep OrvelleEditor::oneTimeSteps[] = {
    { "initialSyncSent", false, [] (OrvelleEditor& e, const StoredTexts&) { e.sendMidiPortsToWebView(); } },
    { "scaleWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectScaleWatcher (e.webViewWrapper); } },
    { "chordWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectChordWatcher (e.webViewWrapper); } },
    { "midiOutputsWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectMidiOutputsWatcher (e.webViewWrapper); } },
    { "availableChordsWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectAvailableChordsWatcher (e.webViewWrapper); } },
    { "availableScalesWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectAvailableScalesWatcher (e.webViewWrapper); } },
    { "availablePivotModulationsWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectAvailablePivotModulationsWatcher (e.webViewWrapper); } },
    { "midiOutputsRestored", true, [] (OrvelleEditor& e, const StoredTexts& texts)
      {
          if (texts.midiOutputsSettings.isNotEmpty())
              restoreMidiOutputs (e.webViewWrapper, texts.midiOutputsSettings.toRawUTF8());
      } },
    { "chordRestored", true, [] (OrvelleEditor& e, const StoredTexts& texts)
      {
          if (texts.chordName.isNotEmpty() && e.pageEventsAllowed())
              if (const auto script = makeSetChordScript (texts.chordName))
                  replayChord (e.webViewWrapper, *script);
      } },
    { "nextChordSettingsWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectNextChordSettingsWatcher (e.webViewWrapper); } },
    { "nextChordSettingsRestored", true, [] (OrvelleEditor& e, const StoredTexts& texts)
      {
          if (texts.nextChordSettings.isNotEmpty())
              restoreNextChordSettings (e.webViewWrapper, texts.nextChordSettings.toRawUTF8());
      } },
    { "tablatureWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectTablatureWatcher (e.webViewWrapper); } },
    { "tablatureRestored", true, [] (OrvelleEditor& e, const StoredTexts& texts)
      {
          if (texts.tablature.isNotEmpty())
              restoreTablature (e.webViewWrapper, texts.tablature.toRawUTF8());
      } },
    { "sketchpadNodesWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectSketchpadNodesWatcher (e.webViewWrapper); } },
    { "sketchpadSelectionWatcherInstalled", false, [] (OrvelleEditor& e, const StoredTexts&) { injectSketchpadSelectionWatcher (e.webViewWrapper); } },
    { "buildInfoInjected", false, [] (OrvelleEditor& e, const StoredTexts&)
      {
          if (e.webViewWrapper != nullptr)
              evaluateScript (e.webViewWrapper, makeBuildBadgeScript (buildDateTime()).c_str());
      } },
};

void OrvelleEditor::timerCallback()
{
    static int timerTickCount = 0;
    ++timerTickCount;

    deliverNotifications();

    if (! pollingStarted)
    {
        if (webViewWrapper == nullptr)
            return;
        if (! isPageLoaded (webViewWrapper) && timerTickCount < ticksBeforePageCountsAsLoaded)
            return;
        pollingStarted = true;
    }

    if (webViewWrapper != nullptr)
        pollWebViewMessages (webViewWrapper);

    // The shared record needs no page: a page that never loads must not hold its tempo back.
    followHostTempoInSharedRecord();

    // A window opened late in the process starts polling at once, before its page exists;
    // what it sent now would be lost, so it waits for the page's "loaded" message.
    if (! pageCountsAsLoaded)
    {
        if (! isPageLoaded (webViewWrapper))
            return;
        pageCountsAsLoaded = true;
    }

    if (takeReplacedPageLoaded (webViewWrapper))
        startOverWithNewPage();
    if (processorRef.getStateRestoreCount() != restoresSent)
        replayRestoredState();

    runOneTimeSteps();
    followHostTempoInPage();
    followHostScale();
}

OrvelleEditor::StoredTexts OrvelleEditor::readStoredTexts()
{
    // The audio thread never touches the processor's stored texts, but they are written
    // under its stateLock by the page's handlers and the saved state.
    const juce::ScopedLock lock (processorRef.stateLock);
    return { processorRef.getStateRestoreCount(), processorRef.midiOutputsSettings, processorRef.currentChordName,
             processorRef.nextChordSettings, processorRef.tablature };
}

void OrvelleEditor::runOneTimeSteps()
{
    static_assert (std::size (oneTimeSteps) == oneTimeStepCount);
    const auto steps = std::exchange (pendingOneTimeSteps, 0u);
    if (steps == 0)
        return;

    StoredTexts texts;
    bool replays = false;
    for (std::size_t i = 0; i < std::size (oneTimeSteps); ++i)
        replays = replays || (oneTimeSteps[i].replay && (steps & (1u << i)) != 0);
    if (replays)
    {
        texts = readStoredTexts();
        restoresSent = texts.restores;
    }

    for (std::size_t i = 0; i < std::size (oneTimeSteps); ++i)
        if ((steps & (1u << i)) != 0)
            oneTimeSteps[i].run (*this, texts);
}

// The view shows a new document of the page (for example loaded again after its browser
// process ended): it holds nothing of what the old one was sent, so it gets all a fresh page
// gets, tempo and host scale included.
void OrvelleEditor::startOverWithNewPage()
{
    pluginLog ("Page loaded anew: sending what a new page gets");
    pendingOneTimeSteps = allOneTimeSteps;
    lastBpmInPage = 0.0;
    lastScaleRoot = -1;
    lastScaleClass = -1;
}

// The host restored a saved state while the page was shown: the page still holds the texts
// and chord it had, so it is sent the restored ones, as a new page would be.
void OrvelleEditor::replayRestoredState()
{
    pluginLog ("Saved state restored: sending the page its stored texts and chord again");
    for (std::size_t i = 0; i < std::size (oneTimeSteps); ++i)
        if (oneTimeSteps[i].replay)
            pendingOneTimeSteps |= 1u << i;
}

void OrvelleEditor::followHostTempoInSharedRecord()
{
    const double bpm = processorRef.hostBpm.load();
    if (! (std::abs (bpm - lastBpmInSharedRecord) > 0.1))
        return;

    lastBpmInSharedRecord = bpm;
    SharedState::instance().setBpm ((float) bpm);
}

// The page hears of a tempo once it counts as loaded, when it is attached; lastBpmInPage
// follows all the same.
void OrvelleEditor::followHostTempoInPage()
{
    const double bpm = processorRef.hostBpm.load();
    if (! (std::abs (bpm - lastBpmInPage) > 0.1))
        return;

    lastBpmInPage = bpm;
    sendBpmToWebView (bpm);
}

void OrvelleEditor::followHostScale()
{
    auto* rootParameter = processorRef.getScaleRootParameter();
    auto* classParameter = processorRef.getScaleClassParameter();
    if (rootParameter == nullptr || classParameter == nullptr)
        return;

    const int root = rootParameter->getIndex();
    const int classIndex = classParameter->getIndex();
    if (root == lastScaleRoot && classIndex == lastScaleClass)
        return;

    lastScaleRoot = root;
    lastScaleClass = classIndex;
    sendScaleFromParameters (root, classIndex);
    scaleSyncStarted = true;
}

void OrvelleEditor::sendScaleFromParameters (int root, int classIndex)
{
    if (webViewWrapper == nullptr || ! webViewAttached
        || ! juce::isPositiveAndBelow (root, numScaleRoots) || ! juce::isPositiveAndBelow (classIndex, numScaleClasses))
        return;

    evaluateScriptIfBuilt (makePendingScaleScript (makeScaleId (root, classIndex)));
}

// Hands the page the list of MIDI outputs and also opens every one of them, each right
// after it is listed; a device that fails to open still stands in the list.
void OrvelleEditor::sendMidiPortsToWebView()
{
    if (webViewWrapper == nullptr)
        return;

    juce::String list ("[");
    const auto devices = processorRef.midiDevices->getAvailableDevices();
    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices.getReference (i);
        if (i > 0)
            list << ",";
        list << "{\"id\":" << jsonString (device.identifier) << ",\"name\":" << jsonString (device.name) << "}";
        processorRef.openMidiOutput (device.identifier);
    }
    list << "]";

    sendMidiPorts (webViewWrapper, list.toRawUTF8());
}

//==============================================================================
// An event too long for its buffer is not built, and so never reaches the page.
void OrvelleEditor::evaluateScriptIfBuilt (const std::optional<std::string>& script)
{
    if (script.has_value())
        evaluateScript (webViewWrapper, script->c_str());
}

bool OrvelleEditor::pageEventsAllowed() const noexcept
{
    return webViewWrapper != nullptr && webViewAttached && pageCountsAsLoaded;
}

void OrvelleEditor::logRefusedReport (const char* what)
{
    pluginLog ("Page report of the %s refused: the page had not been sent the state restored since", what);
}

void OrvelleEditor::sendScaleToWebView (const juce::String& scaleId)
{
    if (pageEventsAllowed())
        evaluateScriptIfBuilt (makeSetScaleScript (scaleId));
}

void OrvelleEditor::sendChordToWebView (const juce::String& chordName)
{
    if (pageEventsAllowed())
        evaluateScriptIfBuilt (makeSetChordScript (chordName));
}

void OrvelleEditor::sendBpmToWebView (double bpm)
{
    if (pageEventsAllowed())
        evaluateScriptIfBuilt (makeSetBpmScript (bpm));
}

void OrvelleEditor::sendSelectSketchpadNode (int nodeIndex, const juce::String& nodeId)
{
    if (webViewWrapper != nullptr && pageCountsAsLoaded)
        evaluateScript (webViewWrapper, makeSelectSketchpadNodeScript (nodeIndex, nodeId).c_str());
}

void OrvelleEditor::deliverNotifications()
{
    notifications.drain ([this] (const NotificationHandOver::Notification& notification)
    {
        switch (notification.kind)
        {
            case NotificationHandOver::Kind::nextChordTriggered: sendChordToWebView (notification.text); break;
            case NotificationHandOver::Kind::scaleChosen:        sendScaleToWebView (notification.text); break;
            case NotificationHandOver::Kind::sketchpadNodeChosen: sendSelectSketchpadNode (notification.index, notification.text); break;
        }
    });
}

//==============================================================================
void OrvelleEditor::handleChordChanged (const juce::String& text)
{
    diagLog ("[D] handleChordChanged() called from WebView");

    // Arrays count as objects for juce::var; only a JSON object is a chord.
    const auto chord = parseJson (text);
    if (chord.getDynamicObject() == nullptr)
    {
        diagLog ("[D] handleChordChanged: INVALID JSON");
        return;
    }

    const int root = jsonToInt (chord.getProperty ("root", -1));
    const auto* pitchClasses = chord.getProperty ("pitchClasses", {}).getArray();
    if (! juce::isPositiveAndBelow (root, 12) || pitchClasses == nullptr)
        return;

    PitchClassMask mask = 0;
    for (const auto& element : *pitchClasses)
        if (const int pitchClass = jsonToInt (element); juce::isPositiveAndBelow (pitchClass, 12))
            mask = (PitchClassMask) (mask | (1u << pitchClass));

    const auto name = chord.getProperty ("name", juce::String()).toString();

    std::vector<int> voicing;
    if (const auto* notes = chord.getProperty ("original_voicing", {}).getArray())
        for (const auto& element : *notes)
            if (const int note = jsonToInt (element); juce::isPositiveAndBelow (note, 128))
                voicing.push_back (note);

    {
        LogLine line;
        line << "[D] handleChordChanged: name=";
        line.value (name) << " root=" << root << " bitmask=0x";
        line.hex (mask) << " voicing=[";
        line.numbers (voicing) << "]";
        diagLog (line);
    }
    diagLog ("[D] handleChordChanged -> calling setCurrentChord with voicing");

    if (! processorRef.setCurrentChord (name, root, mask, voicing, restoresSent))
    {
        logRefusedReport ("chord");
        return;
    }

    SharedState::instance().setChordWithName (root, mask, name.toRawUTF8());
}

void OrvelleEditor::handleScaleChanged (const juce::String& scaleId)
{
    processorRef.sendScaleAwarenessMidi (scaleId);

    const int root = rootFromScaleId (scaleId);
    const int classIndex = classIndexFromClassId (scaleClassIdFromScaleId (scaleId));
    const bool rootKnown = juce::isPositiveAndBelow (root, numScaleRoots);
    const bool classKnown = juce::isPositiveAndBelow (classIndex, numScaleClasses);

    if (auto* rootParameter = processorRef.getScaleRootParameter(); rootKnown && rootParameter != nullptr)
    {
        if (scaleSyncStarted)
            moveChoiceParameter (rootParameter, root, numScaleRoots - 1);
        lastScaleRoot = root;
    }

    if (auto* classParameter = processorRef.getScaleClassParameter(); classKnown && classParameter != nullptr)
    {
        if (scaleSyncStarted)
            moveChoiceParameter (classParameter, classIndex, numScaleClasses - 1);
        lastScaleClass = classIndex;
    }

    // The record holds roots 0..11 only; a symmetric id with a larger number leaves it alone.
    if (classKnown && rootKnown)
        SharedState::instance().setScale (root, classIndex);
}

void OrvelleEditor::handleMidiOutputMessage (const juce::String& portId, const std::uint8_t* bytes, int count)
{
    if (bytes == nullptr || count < 1)
        return;

    // The page may address the hardware outputs directly only while no route is configured.
    if (processorRef.getOutputConfigCount() > 0)
        return;

    processorRef.sendToMidiOutput (portId, juce::MidiMessage (bytes, count, 0.0));
}

void OrvelleEditor::handleMidiOutputsChanged (const juce::String& text)
{
    if (! processorRef.setMidiOutputsSettings (text, restoresSent))
        logRefusedReport ("MIDI output settings");
}

void OrvelleEditor::handleNextChordSettingsChanged (const juce::String& text)
{
    if (! processorRef.storeNextChordSettings (text, restoresSent))
        logRefusedReport ("next chord settings");
}

void OrvelleEditor::handleTablatureChanged (const juce::String& text)
{
    if (! processorRef.storeTablature (text, restoresSent))
        logRefusedReport ("tablature");
}
void OrvelleEditor::handleAvailableChordsChanged (const juce::String& text) { processorRef.setAvailableChords (text); }
void OrvelleEditor::handleAvailableScalesChanged (const juce::String& text) { processorRef.setAvailableScales (text); }
void OrvelleEditor::handleAvailablePivotModulationsChanged (const juce::String& text) { processorRef.setAvailablePivotModulations (text); }
void OrvelleEditor::handleSketchpadNodesChanged (const juce::String& text) { processorRef.setSketchpadNodes (text); }
void OrvelleEditor::handleSketchpadNodeSelected (const juce::String& nodeId) { processorRef.selectSketchpadNodeById (nodeId); }

juce::AudioProcessorEditor* createOrvelleEditor (OrvelleProcessor& processor) { return new OrvelleEditor (processor); }
} // namespace kestrune
