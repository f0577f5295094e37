#include "processor/OrvelleProcessor.h"

namespace kestrune
{
void OrvelleProcessor::storeNextChordSettings (const juce::String& json)
{
    const juce::ScopedLock lock (stateLock);
    nextChordSettings = json;
}

void OrvelleProcessor::storeTablature (const juce::String& json)
{
    const juce::ScopedLock lock (stateLock);
    tablature = json;
}
} // namespace kestrune
