/*
 * Replaces the adjacent-scale and pivot-modulation scale id lists with lists read from JSON text
 * through readScaleIdList and replaceList.
 */
#include "processor/OrvelleProcessor.h"

#include "processor/PageLists.h"

namespace kestrune
{
void OrvelleProcessor::setAvailableScales (const juce::String& json)
{
    replaceList (adjacentScaleIds, readScaleIdList (json));
}

void OrvelleProcessor::setAvailablePivotModulations (const juce::String& json)
{
    replaceList (pivotScaleIds, readScaleIdList (json));
}
} // namespace kestrune
