#include "processor/OrvelleProcessor.h"

#include "processor/PageLists.h"

namespace kestrune
{
void OrvelleProcessor::setAvailableScales (const juce::String& json)
{
    auto scaleIds = readScaleIdList (json);
    if (! scaleIds)
        return;

    const juce::ScopedLock lock (stateLock);
    adjacentScaleIds.swapWith (*scaleIds);
}

void OrvelleProcessor::setAvailablePivotModulations (const juce::String& json)
{
    auto scaleIds = readScaleIdList (json);
    if (! scaleIds)
        return;

    const juce::ScopedLock lock (stateLock);
    pivotScaleIds.swapWith (*scaleIds);
}
} // namespace kestrune
