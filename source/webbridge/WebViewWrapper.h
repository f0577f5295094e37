#pragma once

#include "webview/WebView.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrune
{
// Callbacks through which the page's messages leave the bridge. The pointers are valid
// only during the call; context is passed back as it was given.
using MidiOutputCallback = void (*) (const char* portId, const std::uint8_t* bytes, int count, void* context);
using PageTextCallback = void (*) (const char* data, void* context);

// Holder of one embedded web view, its two flags and the eleven page-message slots.
// A plain record used through the free functions below; each of them does nothing
// (null or false result) when given a null holder. Message thread only.
struct WebViewWrapper
{
    std::unique_ptr<web::WebView> webView;
    std::atomic<bool> pageLoaded { false };
    std::atomic<bool> webViewReady { false };

    // The view loaded its page again by itself after its browser process ended: set until
    // the new document reports "loaded", which then sets replacedPageLoaded.
    bool awaitingReplacedPage = false;
    bool replacedPageLoaded = false;

    // Drains are numbered as they are handed to the page. drainInFlight is the newest one
    // not yet answered (0: none), handed over at drainHandedOverAt (ms): polls wait for it
    // (the page keeps its messages queued meanwhile), so a page that stops answering piles
    // nothing up, but only for drainAnswerTimeLimitMs; then the next poll drains again.
    std::uint64_t drainsHandedOver = 0;
    std::uint64_t drainInFlight = 0;
    double drainHandedOverAt = 0.0;
    std::uint64_t newestDrainAnswered = 0;
    bool reportedUnansweredDrain = false;

    // Polls of this view, and a drain that is due (the page said that a record waits, or
    // the periodic look came round) and not yet handed over.
    int pollCount = 0;
    bool drainDue = false;

    // Reports of these kinds (ReplayedReport bits) in drains numbered up to setAsideUpTo
    // were made before the page was sent the processor's value of them, and are dropped.
    unsigned setAsideKinds = 0;
    std::uint64_t setAsideUpTo = 0;

    MidiOutputCallback midiOutputCallback = nullptr;
    void* midiOutputContext = nullptr;
    PageTextCallback scaleChangedCallback = nullptr;
    void* scaleChangedContext = nullptr;
    PageTextCallback chordChangedCallback = nullptr;
    void* chordChangedContext = nullptr;
    PageTextCallback midiOutputsChangedCallback = nullptr;
    void* midiOutputsChangedContext = nullptr;
    PageTextCallback nextChordSettingsChangedCallback = nullptr;
    void* nextChordSettingsChangedContext = nullptr;
    PageTextCallback tablatureChangedCallback = nullptr;
    void* tablatureChangedContext = nullptr;
    PageTextCallback availableChordsChangedCallback = nullptr;
    void* availableChordsChangedContext = nullptr;
    PageTextCallback availableScalesChangedCallback = nullptr;
    void* availableScalesChangedContext = nullptr;
    PageTextCallback availablePivotModulationsChangedCallback = nullptr;
    void* availablePivotModulationsChangedContext = nullptr;
    PageTextCallback sketchpadNodesChangedCallback = nullptr;
    void* sketchpadNodesChangedContext = nullptr;
    PageTextCallback sketchpadNodeSelectedCallback = nullptr;
    void* sketchpadNodeSelectedContext = nullptr;
};

// The page's reports that the editor answers by sending the page the processor's value
// (the stored texts and the chord), as bits.
namespace ReplayedReport
{
inline constexpr unsigned midiOutputs = 1;
inline constexpr unsigned chord = 2;
inline constexpr unsigned nextChordSettings = 4;
inline constexpr unsigned tablature = 8;
} // namespace ReplayedReport

// The page is being sent the processor's value of these reports: the ones it made before,
// still to come in drains already handed over, are dropped when their answer arrives. (The
// ones still queued in the page are removed by the script that sends the value.)
void setAsideEarlierReports (WebViewWrapper* wrapper, unsigned kinds);

// Creating, placing and destroying the view.
WebViewWrapper* createWebView (const char* url);
void destroyWebView (WebViewWrapper* wrapper);
void addWebViewToHWND (WebViewWrapper* wrapper, void* parentWindow);
void setWebViewBounds (WebViewWrapper* wrapper, int x, int y, int width, int height);
void evaluateScript (WebViewWrapper* wrapper, const char* script);
bool isPageLoaded (WebViewWrapper* wrapper);

// True once for each new document after the first, as soon as it has reported "loaded" (a
// reload, a navigation or history within the app, the app's origin come back, or a page the
// view loaded again by itself after its browser process ended): it holds nothing of what the
// document before it was sent.
bool takeReplacedPageLoaded (WebViewWrapper* wrapper);

// The eleven slots.
void setMidiOutputCallback (WebViewWrapper* wrapper, MidiOutputCallback callback, void* context);
void setScaleChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setChordChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setMidiOutputsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setNextChordSettingsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setTablatureChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setAvailableChordsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setAvailableScalesChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setAvailablePivotModulationsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setSketchpadNodesChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
void setSketchpadNodeSelectedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context);
} // namespace kestrune
