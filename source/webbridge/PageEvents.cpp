/*
 * Carries the page operations out on a holder's view. Watcher injection looks up the script of a
 * watcher kind and evaluates it. A restore has its stored JSON checked by makeRestoreScript before
 * being replayed, while the chord replay and the MIDI ports send scripts that were built
 * beforehand. replay first marks the report kind as set aside on the holder, then evaluates one
 * script that removes the page's queued reports of that type and runs the replay.
 */
#include "webbridge/PageEvents.h"

#include "webbridge/PageEventScripts.h"
#include "webbridge/PageScripts.h"
#include "webbridge/PluginLog.h"
#include "webbridge/WebViewWrapper.h"

namespace kestrune
{
namespace
{
void injectWatcher (WebViewWrapper* wrapper, PageWatcher watcher)
{
    // The script is evaluated without waiting for its result.
    if (wrapper != nullptr)
        evaluateScript (wrapper, getWatcherScript (watcher));
}

// Sends the page a value of the plug-in's in place of what the page reported of it so far.
void replay (WebViewWrapper* wrapper, unsigned kind, const char* reportType, const std::string& script)
{
    // The set-aside mark comes before the script is sent, so that reports already taken by a drain
    // in flight are dropped when its answer arrives. replay itself does not check the holder; its
    // callers check it for null.
    setAsideEarlierReports (wrapper, kind);
    // The temporary string lives until the end of this full expression, so its c_str stays valid
    // for the call.
    evaluateScript (wrapper, withEarlierReportsRemoved (reportType, script).c_str());
}

void restoreSetting (WebViewWrapper* wrapper, RestoredSetting setting, const char* storedJson, const char* settingName)
{
    // A null holder or a null text returns silently, without a log line.
    if (wrapper == nullptr || storedJson == nullptr)
        return;

    // The C string converts to a view that runs to its first NUL.
    const auto script = makeRestoreScript (setting, storedJson);
    if (! script)
    {
        pluginLog ("Restore of %s not sent: the stored text is not a JSON value", settingName);
        return;
    }

    // Each setting is paired with its ReplayedReport bit and with the record type that the page
    // message slots use, so the set-aside matches exactly the reports the page makes of that
    // setting.
    switch (setting)
    {
        case RestoredSetting::midiOutputs:       replay (wrapper, ReplayedReport::midiOutputs, "midiOutputsChanged", *script); break;
        case RestoredSetting::nextChordSettings: replay (wrapper, ReplayedReport::nextChordSettings, "nextChordSettingsChanged", *script); break;
        case RestoredSetting::tablature:         replay (wrapper, ReplayedReport::tablature, "tablatureChanged", *script); break;
    }
}
} // namespace

void injectScaleWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::scale); }
void injectChordWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::chord); }
void injectMidiOutputsWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::midiOutputs); }
void injectAvailableChordsWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::availableChords); }
void injectAvailableScalesWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::availableScales); }
void injectAvailablePivotModulationsWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::availablePivotModulations); }
void injectNextChordSettingsWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::nextChordSettings); }
void injectTablatureWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::tablature); }
void injectSketchpadNodesWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::sketchpadNodes); }
void injectSketchpadSelectionWatcher (WebViewWrapper* wrapper) { injectWatcher (wrapper, PageWatcher::sketchpadSelection); }

void restoreMidiOutputs (WebViewWrapper* wrapper, const char* midiOutputsJson)
{
    restoreSetting (wrapper, RestoredSetting::midiOutputs, midiOutputsJson, "MIDI outputs");
}

void restoreNextChordSettings (WebViewWrapper* wrapper, const char* settingsJson)
{
    restoreSetting (wrapper, RestoredSetting::nextChordSettings, settingsJson, "next chord settings");
}

void restoreTablature (WebViewWrapper* wrapper, const char* tablatureJson)
{
    restoreSetting (wrapper, RestoredSetting::tablature, tablatureJson, "tablature");
}

void replayChord (WebViewWrapper* wrapper, const std::string& setChordScript)
{
    // The script comes ready-made; when the caller's makeSetChordScript gave no script, there is
    // nothing to pass here.
    if (wrapper != nullptr)
        replay (wrapper, ReplayedReport::chord, "chordChanged", setChordScript);
}

void sendMidiPorts (WebViewWrapper* wrapper, const char* portsJson)
{
    // The ports text is read up to its first NUL and escaped as a string literal by
    // makeMidiPortsScript.
    if (wrapper != nullptr && portsJson != nullptr)
        evaluateScript (wrapper, makeMidiPortsScript (portsJson).c_str());
}
} // namespace kestrune
