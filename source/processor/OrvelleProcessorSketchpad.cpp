#include "processor/OrvelleProcessor.h"

#include "processor/HostParameters.h"
#include "processor/PageLists.h"

namespace kestrune
{
void OrvelleProcessor::setSketchpadNodes (const juce::String& json)
{
    replaceList (sketchpadNodes, readSketchpadNodes (json));
}

void OrvelleProcessor::selectSketchpadNodeById (const juce::String& nodeId)
{
    // Held across the parameter assignment, so that no block sees the moved parameter
    // before the echo is suppressed and lastSketchpadIndex follows it.
    const juce::ScopedLock lock (stateLock);

    int index = -1;
    for (int j = 0; j < sketchpadNodes.size(); ++j)
        if (sketchpadNodes.getReference (j).id == nodeId)
        {
            index = j + 1;
            break;
        }

    if (index < 0)
    {
        if (nodeId.isNotEmpty())
            return;
        index = 0;
    }

    suppressSketchpadEcho = true;
    if (sketchpadNodeParameter != nullptr)
        *sketchpadNodeParameter = index;
    lastSketchpadIndex = index;
    prepareForAudioThread();
}
} // namespace kestrune
