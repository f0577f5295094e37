#include "webbridge/PageScripts.h"

#include "webbridge/ScriptText.h"

#include "PageScriptTexts.h"

#include <string>

const char* getInitScript() { return pagescripts::init; }
const char* getReducedShimScript() { return pagescripts::reducedShim; }
const char* getDrainScript() { return pagescripts::drain; }

const char* getDiagnosticScript()
{
    // The diagnostic script reinstalls the shims with the reduced shim's own text.
    static const std::string script = fillScriptTemplate (pagescripts::diagnostic,
                                                          { { "__REDUCED_SHIM__", pagescripts::reducedShim } });
    return script.c_str();
}

const char* getWatcherScript (PageWatcher watcher)
{
    switch (watcher)
    {
        case PageWatcher::scale:                     return pagescripts::scaleWatcher;
        case PageWatcher::chord:                     return pagescripts::chordWatcher;
        case PageWatcher::midiOutputs:               return pagescripts::midiOutputsWatcher;
        case PageWatcher::availableChords:           return pagescripts::availableChordsWatcher;
        case PageWatcher::availableScales:           return pagescripts::availableScalesWatcher;
        case PageWatcher::availablePivotModulations: return pagescripts::availablePivotModulationsWatcher;
        case PageWatcher::nextChordSettings:         return pagescripts::nextChordSettingsWatcher;
        case PageWatcher::tablature:                 return pagescripts::tablatureWatcher;
        case PageWatcher::sketchpadNodes:            return pagescripts::sketchpadNodesWatcher;
        case PageWatcher::sketchpadSelection:        return pagescripts::sketchpadSelectionWatcher;
    }
    return "";
}
