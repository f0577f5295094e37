#pragma once

#include <string>

namespace kestrune
{
struct WebViewWrapper;

// Page operations on a holder. Each evaluates one script in the page without waiting for a
// result, and does nothing when the holder (or the text) is null. Message thread only.

// The ten watchers that turn the page's events into page messages; each installs itself
// once per document.
void injectScaleWatcher (WebViewWrapper* wrapper);
void injectChordWatcher (WebViewWrapper* wrapper);
void injectMidiOutputsWatcher (WebViewWrapper* wrapper);
void injectAvailableChordsWatcher (WebViewWrapper* wrapper);
void injectAvailableScalesWatcher (WebViewWrapper* wrapper);
void injectAvailablePivotModulationsWatcher (WebViewWrapper* wrapper);
void injectNextChordSettingsWatcher (WebViewWrapper* wrapper);
void injectTablatureWatcher (WebViewWrapper* wrapper);
void injectSketchpadNodesWatcher (WebViewWrapper* wrapper);
void injectSketchpadSelectionWatcher (WebViewWrapper* wrapper);

// Replay of stored page settings (UTF-8 JSON texts). A text that is not exactly one JSON
// value is not sent; the plug-in log gets one line instead. The page's reports of the
// setting made before it gets the value are set aside (setAsideEarlierReports): the ones
// still queued in the page go in the same script, the ones in drains under way when their
// answer comes.
void restoreMidiOutputs (WebViewWrapper* wrapper, const char* midiOutputsJson);
void restoreNextChordSettings (WebViewWrapper* wrapper, const char* settingsJson);
void restoreTablature (WebViewWrapper* wrapper, const char* tablatureJson);

// Replay of the chord: the "setChord" script, with the page's earlier chord reports set
// aside in the same way.
void replayChord (WebViewWrapper* wrapper, const std::string& setChordScript);

// Hands the JSON text of the MIDI output list to the page's window.__updateMidiPorts.
void sendMidiPorts (WebViewWrapper* wrapper, const char* portsJson);
} // namespace kestrune
