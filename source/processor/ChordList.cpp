/*
 * Handles the chord list of OrvelleProcessor. A JSON list replaces the available chords, and
 * triggerNextChord steps through them in turn. Each chosen chord is applied through
 * setCurrentChord, which stores it and regenerates MIDI only when its name differs from the last
 * one generated. The available chords and the current chord are read and written under stateLock.
 */
#include "processor/OrvelleProcessor.h"

#include "processor/PageLists.h"
#include "shared/DiagLog.h"
#include "shared/SharedState.h"

#include <climits>

namespace
{
juce::String maskInHex (PitchClassMask mask)
{
    return juce::String::toHexString ((int) mask);
}
} // namespace

void OrvelleProcessor::setAvailableChords (const juce::String& json)
{
    // A list that cannot be read leaves the current chords as they are.
    auto chords = readChordList (json);
    if (! chords)
        return;

    const juce::ScopedLock lock (stateLock);
    // The parse runs outside the lock; the old list ends up in chords and is freed after the lock
    // is released, since the lock is destroyed first.
    availableChords.swapWith (*chords);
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
    // With three chords, counters 0, 1, 2, 3 pick indices 0, 1, 2, 0.
    nextChordCounter = nextChordCounter == INT_MAX ? 0 : nextChordCounter + 1;

    diagLog ("[C] triggerNextChord: chord=" + chord.name + " root=" + juce::String (chord.root) + " bitmask=0x"
             + maskInHex (chord.pitchClassMask));
    diagLog ("[C] triggerNextChord -> calling setCurrentChord with EMPTY voicing");
    // stateLock is still held here and through the callback below; the lock is reentrant, so
    // setCurrentChord can take it again.
    setCurrentChord (chord.name, chord.root, chord.pitchClassMask, {});

    auto& sharedState = SharedState::instance();
    sharedState.setChord (chord.root, chord.pitchClassMask);
    sharedState.setChordName (chord.name.toRawUTF8());

    if (onNextChordTriggered)
        onNextChordTriggered (chord.name);
}

void OrvelleProcessor::setCurrentChord (const juce::String& name, int root, PitchClassMask mask, const std::vector<int>& voicing)
{
    // The log text is built before locking, which keeps that work out of the locked section.
    auto line = "[A] setCurrentChord: name=" + name + " root=" + juce::String (root) + " bitmask=0x" + maskInHex (mask)
                + " voicing.size()=" + juce::String ((int) voicing.size());
    if (! voicing.empty())
    {
        line << " voicing=[";
        for (size_t i = 0; i < voicing.size(); ++i)
            line << (i > 0 ? "," : "") << voicing[i];
        line << "]";
    }

    const juce::ScopedLock lock (stateLock);
    diagLog (line);

    currentChordName = name;
    currentChordRoot = root;
    currentChordBitmask = mask;
    currentVoicing = voicing;

    // Only the name is compared: a chord with the same name but a new root or mask is stored but
    // generates no new MIDI.
    if (name == lastChordNameGenerated)
    {
        diagLog ("[A] setCurrentChord: name unchanged, SKIPPING generateMidiForAllOutputs()");
        return;
    }

    diagLog ("[A] setCurrentChord: name changed, calling generateMidiForAllOutputs(false)");
    lastChordNameGenerated = name;
    generateMidiForAllOutputs (false);
}

juce::String OrvelleProcessor::getCurrentChordName()
{
    // Copied under the lock, so a concurrent setCurrentChord cannot change it during the read.
    const juce::ScopedLock lock (stateLock);
    return currentChordName;
}
