/*
 * Produces the page scripts from templates. The init and reduced-shim scripts both receive the
 * same bounded queue-push code with the queue and drain limits filled in. The drain script
 * receives the drain and queue limits, and the diagnostic script embeds the reduced shim's
 * complete text. Each getter fills its template once in a function-local static and returns a
 * pointer that stays valid until the program ends. Watcher scripts are returned as their template
 * texts.
 */
#include "webbridge/PageScripts.h"

#include "shared/PageTextLimits.h"
#include "webbridge/ScriptText.h"

#include "PageScriptTexts.h"

#include <string>

namespace kestrune
{
namespace
{
// The page's queue: at most this many records, and this many UTF-16 code units of data,
// a few polls' worth.
constexpr int maxQueuedRecords = 4096;
// That is 67,108,864 UTF-16 code units in all.
constexpr std::size_t maxQueuedUnits = 64 * 1024 * 1024;

// The push and the drain both get this same decimal text, so they agree on the drain's size limit.
std::string drainUnits() { return std::to_string (maxDrainJsonUnits); }

// The scripts that queue records share one bounded push.
std::string withQueueMessage (const char* scriptTemplate)
{
    // The push code is filled first; its finished text then replaces __QUEUE_MESSAGE__ in the
    // outer template.
    const auto queueMessage = fillScriptTemplate (pagescripts::queueMessage,
                                                  { { "__MAX_DRAIN_UNITS__", drainUnits() },
                                                    { "__MAX_QUEUED_RECORDS__", std::to_string (maxQueuedRecords) },
                                                    { "__MAX_QUEUED_UNITS__", std::to_string (maxQueuedUnits) },
                                                    { "__QUEUE_SIGNAL_EVENT__", queueSignalEvent } });
    return fillScriptTemplate (scriptTemplate, { { "__QUEUE_MESSAGE__", queueMessage } });
}
} // namespace

const char* getInitScript()
{
    // A function-local static is built once, on the first call, so later calls return the same
    // pointer.
    static const std::string script = withQueueMessage (pagescripts::init);
    return script.c_str();
}

const char* getReducedShimScript()
{
    static const std::string script = withQueueMessage (pagescripts::reducedShim);
    return script.c_str();
}

const char* getDrainScript()
{
    // The drain receives the same record limit and signal event name as the push, so both sides of
    // the queue use one set of values.
    static const std::string script = fillScriptTemplate (pagescripts::drain,
                                                          { { "__MAX_DRAIN_RECORDS__", std::to_string (maxRecordsPerDrain) },
                                                            { "__MAX_DRAIN_UNITS__", drainUnits() },
                                                            { "__MAX_QUEUED_RECORDS__", std::to_string (maxQueuedRecords) },
                                                            { "__QUEUE_SIGNAL_EVENT__", queueSignalEvent } });
    return script.c_str();
}

const char* getDiagnosticScript()
{
    // The diagnostic script reinstalls the shims with the reduced shim's own text.
    static const std::string script = fillScriptTemplate (pagescripts::diagnostic,
                                                          { { "__REDUCED_SHIM__", getReducedShimScript() } });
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
    // Reached only for a value outside the enumeration, which gets an empty script.
    return "";
}
} // namespace kestrune
