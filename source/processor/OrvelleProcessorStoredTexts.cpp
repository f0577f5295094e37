/*
 * Stores the next-chord settings and tablature texts under stateLock, but only when
 * madeAfterLatestRestore accepts the caller's restoresSent; otherwise each leaves the text
 * unchanged and returns false.
 */
#include "processor/OrvelleProcessor.h"

namespace kestrune
{
bool OrvelleProcessor::storeNextChordSettings (const juce::String& json, RestoresSent restoresSent)
{
    const juce::ScopedLock lock (stateLock);
    // The check and the assignment share one stateLock hold, and setStateInformation bumps
    // stateRestoreCount under that same lock, so no restore can land between them.
    if (! madeAfterLatestRestore (restoresSent))
        return false;
    nextChordSettings = json;
    return true;
}

bool OrvelleProcessor::storeTablature (const juce::String& json, RestoresSent restoresSent)
{
    const juce::ScopedLock lock (stateLock);
    if (! madeAfterLatestRestore (restoresSent))
        return false;
    tablature = json;
    return true;
}
} // namespace kestrune
