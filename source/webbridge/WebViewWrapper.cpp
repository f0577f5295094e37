/*
 * The free functions that act on a WebViewWrapper apart from its lifetime: running a script,
 * reading or taking the page flags, recording which report kinds to drop, and filling the eleven
 * callback slots. Each returns at once, or false, for a null holder. setAsideEarlierReports works
 * with the holder's drain counters: drainsHandedOver marks the end of the set-aside window, and
 * newestDrainAnswered tells when an earlier window has closed.
 */
#include "webbridge/WebViewWrapper.h"

#include <utility>

namespace kestrune
{
// Creating, attaching, sizing and destroying the view: WebViewHolder.cpp.

void evaluateScript (WebViewWrapper* wrapper, const char* script)
{
    // A holder whose view has already been reset is skipped as well.
    if (wrapper == nullptr || script == nullptr || wrapper->webView == nullptr)
        return;
    wrapper->webView->evaluateJavascript (script);
}

bool isPageLoaded (WebViewWrapper* wrapper)
{
    return wrapper != nullptr && wrapper->pageLoaded.load();
}

bool takeReplacedPageLoaded (WebViewWrapper* wrapper)
{
    // std::exchange reads and clears the flag in one step, so two calls in a row after one
    // replaced page give true and then false.
    return wrapper != nullptr && std::exchange (wrapper->replacedPageLoaded, false);
}

void setAsideEarlierReports (WebViewWrapper* wrapper, unsigned kinds)
{
    // Zero kinds changes nothing, not even the end of the window.
    if (wrapper == nullptr || kinds == 0)
        return;

    // Once every drain of an earlier call has been answered, its kinds no longer apply.
    if (wrapper->newestDrainAnswered >= wrapper->setAsideUpTo)
        wrapper->setAsideKinds = 0;
    // Kinds are merged with the ones still pending, and the window end moves up to the newest
    // drain handed over. With setAsideUpTo 3 and drains 1 to 5 handed over: if 3 is answered, the
    // old kinds are cleared first; if only 2 is answered, they are kept and ORed in. In both cases
    // setAsideUpTo becomes 5.
    wrapper->setAsideKinds |= kinds;
    wrapper->setAsideUpTo = wrapper->drainsHandedOver;
}

namespace
{
// Member pointers let one template fill any slot, writing its callback and its context as a pair.
template <typename Callback>
void setSlot (WebViewWrapper* wrapper, Callback WebViewWrapper::*callbackMember, void* WebViewWrapper::*contextMember,
              Callback callback, void* context)
{
    if (wrapper == nullptr)
        return;
    wrapper->*callbackMember = callback;
    wrapper->*contextMember = context;
}
} // namespace

void setMidiOutputCallback (WebViewWrapper* wrapper, MidiOutputCallback callback, void* context)
{
    // Each setter replaces the slot's earlier callback and context; a null callback puts the slot
    // back to its initial empty value.
    setSlot (wrapper, &WebViewWrapper::midiOutputCallback, &WebViewWrapper::midiOutputContext, callback, context);
}

void setScaleChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::scaleChangedCallback, &WebViewWrapper::scaleChangedContext, callback, context);
}

void setChordChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::chordChangedCallback, &WebViewWrapper::chordChangedContext, callback, context);
}

void setMidiOutputsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::midiOutputsChangedCallback, &WebViewWrapper::midiOutputsChangedContext, callback, context);
}

void setNextChordSettingsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::nextChordSettingsChangedCallback, &WebViewWrapper::nextChordSettingsChangedContext, callback, context);
}

void setTablatureChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::tablatureChangedCallback, &WebViewWrapper::tablatureChangedContext, callback, context);
}

void setAvailableChordsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::availableChordsChangedCallback, &WebViewWrapper::availableChordsChangedContext, callback, context);
}

void setAvailableScalesChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::availableScalesChangedCallback, &WebViewWrapper::availableScalesChangedContext, callback, context);
}

void setAvailablePivotModulationsChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::availablePivotModulationsChangedCallback, &WebViewWrapper::availablePivotModulationsChangedContext, callback, context);
}

void setSketchpadNodesChangedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::sketchpadNodesChangedCallback, &WebViewWrapper::sketchpadNodesChangedContext, callback, context);
}

void setSketchpadNodeSelectedCallback (WebViewWrapper* wrapper, PageTextCallback callback, void* context)
{
    setSlot (wrapper, &WebViewWrapper::sketchpadNodeSelectedCallback, &WebViewWrapper::sketchpadNodeSelectedContext, callback, context);
}
} // namespace kestrune
