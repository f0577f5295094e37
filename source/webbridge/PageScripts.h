#pragma once

namespace kestrune
{
// The fixed scripts that the program runs in the page. Each text is built into the program
// from its file in source/webbridge/scripts.

// The DOM event that the page's queue dispatches on its document when a record waits in it
// (once until the next drain, and again by a drain that leaves records behind), so that an
// idle page need not be drained on every tick.
inline constexpr const char* queueSignalEvent = "kestrune-records-queued";

// Runs in every document of the view before the page's own scripts: plug-in flag, message
// queue with its "loaded" record, Web MIDI polyfill and the message handler shims. The queue
// holds at most 4096 records and 64 Mi UTF-16 code units of data, then drops its oldest
// records and counts them.
const char* getInitScript();

// The message handler shims alone, without console output or the "loaded" record; its value
// is the text 'injected'.
const char* getReducedShimScript();

// Reports the page's plug-in state as an object and reinstalls the shims when they are gone.
const char* getDiagnosticScript();

// Hands back the page's queued messages, looking at most at maxRecordsPerDrain records and
// taking at most maxDrainJsonUnits of JSON text, and leaves the rest queued. Each record goes
// as a copy of its text members "type" and "data", all the program reads; a record without
// them (data missing too), or whose members throw, is dropped, and so are the oldest
// records of a queue that the page grew past its 4096 by pushing onto it directly. When
// records were dropped since the last drain (these, a full queue, or a record that could
// never fit), a last record of type "dropped" carries their number.
const char* getDrainScript();

enum class PageWatcher
{
    scale,
    chord,
    midiOutputs,
    availableChords,
    availableScales,
    availablePivotModulations,
    nextChordSettings,
    tablature,
    sketchpadNodes,
    sketchpadSelection
};

// The watcher that forwards the page's events of one kind as page messages.
const char* getWatcherScript (PageWatcher watcher);
} // namespace kestrune
