#include "processor/OrvelleProcessor.h"

#include "processor/AudioThreadRelease.h"
#include "processor/PageLists.h"
#include "shared/DiagLog.h"
#include "shared/LogLine.h"
#include "shared/SharedState.h"

#include <climits>

namespace kestrune
{
namespace
{
// Made when the program loads: a static inside triggerNextChord would be made on the audio
// thread at its first call, and registering its end with the C library may allocate there.
const std::vector<int> noVoicing;
} // namespace

void OrvelleProcessor::setAvailableChords (const juce::String& json)
{
    replaceList (availableChords, readChordList (json));
}

void OrvelleProcessor::triggerNextChord()
{
    const juce::ScopedLock lock (stateLock);

    diagLog ("[C] triggerNextChord() called");
    if (availableChords.isEmpty())
    {
        diagLog ("[C] triggerNextChord: NO CHORDS AVAILABLE");
        return;
    }

    // The counter never goes negative, so the index always lies inside the list; after
    // its largest value it starts again at 0.
    const auto chord = availableChords.getReference (nextChordCounter % availableChords.size());
    nextChordCounter = nextChordCounter == INT_MAX ? 0 : nextChordCounter + 1;

    LogLine line;
    line << "[C] triggerNextChord: chord=";
    line.value (chord.name) << " root=" << chord.root << " bitmask=0x";
    line.hex (chord.pitchClassMask);
    diagLog (line);
    diagLog ("[C] triggerNextChord -> calling setCurrentChord with EMPTY voicing");
    setCurrentChord (chord.name, chord.root, chord.pitchClassMask, noVoicing);

    SharedState::instance().setChordWithName (chord.root, chord.pitchClassMask, chord.name.toRawUTF8());

    if (onNextChordTriggered)
        onNextChordTriggered (chord.name);
}

bool OrvelleProcessor::setCurrentChord (const juce::String& name, int root, PitchClassMask mask, const std::vector<int>& voicing,
                                         RestoresSent restoresSent)
{
    LogLine line;
    line << "[A] setCurrentChord: name=";
    line.value (name) << " root=" << root << " bitmask=0x";
    line.hex (mask) << " voicing.size()=" << (int) voicing.size();
    if (! voicing.empty())
    {
        line << " voicing=[";
        line.numbers (voicing) << "]";
    }

    const juce::ScopedLock lock (stateLock);
    if (! madeAfterLatestRestore (restoresSent))
        return false;
    diagLog (line);

    assignText (currentChordName, name);
    currentChordRoot = root;
    currentChordBitmask = mask;
    currentVoicing = voicing; // the audio thread passes no voicing, which frees nothing
    prepareForAudioThread();

    if (name == lastChordNameGenerated)
    {
        diagLog ("[A] setCurrentChord: name unchanged, SKIPPING generateMidiForAllOutputs()");
        return true;
    }

    diagLog ("[A] setCurrentChord: name changed, calling generateMidiForAllOutputs(false)");
    assignText (lastChordNameGenerated, name);
    generateMidiForAllOutputs (false);
    return true;
}

juce::String OrvelleProcessor::getCurrentChordName()
{
    const juce::ScopedLock lock (stateLock);
    return currentChordName;
}
} // namespace kestrune
