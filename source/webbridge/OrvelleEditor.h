#pragma once

#include "processor/OrvelleProcessor.h"
#include "webbridge/NotificationHandOver.h"
#include "webbridge/WebViewWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune
{
// The plug-in's window: the web application in the embedded web view, nothing else (or
// one line saying why there is no view).
// Its timer drives all traffic with the page; the page's messages arrive through the
// holder's slots, and the processor's notifications through a hand-over queue that the
// timer drains. Everything but the three notification senders runs on the message thread.
class OrvelleEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit OrvelleEditor (OrvelleProcessor& processor);
    ~OrvelleEditor() override;

    void paint (juce::Graphics& g) override;
    void moved() override;
    void resized() override;

    // Page events into the page; each is dropped unless its guard holds.
    void sendScaleToWebView (const juce::String& scaleId);
    void sendChordToWebView (const juce::String& chordName);
    void sendBpmToWebView (double bpm);
    void sendSelectSketchpadNode (int nodeIndex, const juce::String& nodeId);

    // What the page reports.
    void handleMidiOutputMessage (const juce::String& portId, const std::uint8_t* bytes, int count);
    void handleScaleChanged (const juce::String& scaleId);
    void handleChordChanged (const juce::String& text);
    void handleMidiOutputsChanged (const juce::String& text);
    void handleNextChordSettingsChanged (const juce::String& text);
    void handleTablatureChanged (const juce::String& text);
    void handleAvailableChordsChanged (const juce::String& text);
    void handleAvailableScalesChanged (const juce::String& text);
    void handleAvailablePivotModulationsChanged (const juce::String& text);
    void handleSketchpadNodesChanged (const juce::String& text);
    void handleSketchpadNodeSelected (const juce::String& nodeId);

    // The holder, null when the web view could not be created (tests read the page through it).
    WebViewWrapper* getWebViewWrapper() const noexcept { return webViewWrapper; }

private:
    struct StoredTexts;
    struct OneTimeStep;
    static const OneTimeStep oneTimeSteps[];

    void timerCallback() override;
    void runOneTimeSteps();
    void startOverWithNewPage();
    void replayRestoredState();
    StoredTexts readStoredTexts();
    void followHostTempoInSharedRecord();
    void followHostTempoInPage();
    void followHostScale();
    // Also opens every MIDI output it lists, not only the ones the page routes to.
    void sendMidiPortsToWebView();
    void sendScaleFromParameters (int root, int classIndex);
    void logRefusedReport (const char* what);
    void deliverNotifications();
    void installPageMessageCallbacks();
    void installNotificationSenders();
    void placeViewOverEditor();
    bool pageEventsAllowed() const noexcept;
    void evaluateScriptIfBuilt (const std::optional<std::string>& script);

    OrvelleProcessor& processorRef;
    WebViewWrapper* webViewWrapper = nullptr;
    // What the window says in place of the page when there is no holder.
    juce::String noViewText;
    bool webViewAttached = false;
    bool pollingStarted = false;
    bool pageCountsAsLoaded = false;
    // The one-time steps (bits, in their order) that the page shown has not been sent yet:
    // all of them for a new page, the replays of the stored texts and chord after a restore.
    std::uint32_t pendingOneTimeSteps;
    // The restore of the saved state whose texts the page was last sent; the page's reports
    // of them are refused while the processor has restored a later one.
    std::uint64_t restoresSent = 0;
    std::int32_t lastScaleRoot = -1;
    std::int32_t lastScaleClass = -1;
    double lastBpmInPage = 0.0;
    double lastBpmInSharedRecord = 0.0;
    bool scaleSyncStarted = false;

    NotificationHandOver notifications;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelleEditor)
};

// The processor's editor factory (OrvelleProcessor::EditorFactory).
juce::AudioProcessorEditor* createOrvelleEditor (OrvelleProcessor& processor);
} // namespace kestrune
