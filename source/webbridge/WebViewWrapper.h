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

    // A drain has been asked for and not yet answered: polls wait for it (the page keeps
    // its messages queued meanwhile), so a page that stops answering piles nothing up.
    bool drainInFlight = false;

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
