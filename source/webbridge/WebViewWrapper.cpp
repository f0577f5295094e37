#include "webbridge/WebViewWrapper.h"

// Creation, attachment and sizing of the view live with the view's platform code.

void evaluateScript (WebViewWrapper* wrapper, const char* script)
{
    if (wrapper == nullptr || script == nullptr || wrapper->webView == nullptr)
        return;
    wrapper->webView->evaluateJavascript (script);
}

bool isPageLoaded (WebViewWrapper* wrapper)
{
    return wrapper != nullptr && wrapper->pageLoaded.load();
}

namespace
{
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

void setMidiOutputCallback (WebViewWrapper* w, MidiOutputCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::midiOutputCallback, &WebViewWrapper::midiOutputContext, cb, ctx);
}

void setScaleChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::scaleChangedCallback, &WebViewWrapper::scaleChangedContext, cb, ctx);
}

void setChordChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::chordChangedCallback, &WebViewWrapper::chordChangedContext, cb, ctx);
}

void setMidiOutputsChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::midiOutputsChangedCallback, &WebViewWrapper::midiOutputsChangedContext, cb, ctx);
}

void setNextChordSettingsChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::nextChordSettingsChangedCallback, &WebViewWrapper::nextChordSettingsChangedContext, cb, ctx);
}

void setTablatureChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::tablatureChangedCallback, &WebViewWrapper::tablatureChangedContext, cb, ctx);
}

void setAvailableChordsChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::availableChordsChangedCallback, &WebViewWrapper::availableChordsChangedContext, cb, ctx);
}

void setAvailableScalesChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::availableScalesChangedCallback, &WebViewWrapper::availableScalesChangedContext, cb, ctx);
}

void setAvailablePivotModulationsChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::availablePivotModulationsChangedCallback, &WebViewWrapper::availablePivotModulationsChangedContext, cb, ctx);
}

void setSketchpadNodesChangedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::sketchpadNodesChangedCallback, &WebViewWrapper::sketchpadNodesChangedContext, cb, ctx);
}

void setSketchpadNodeSelectedCallback (WebViewWrapper* w, PageTextCallback cb, void* ctx)
{
    setSlot (w, &WebViewWrapper::sketchpadNodeSelectedCallback, &WebViewWrapper::sketchpadNodeSelectedContext, cb, ctx);
}
