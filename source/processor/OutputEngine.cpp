/*
 * Turns the processor's scale and chord state into MIDI notes for each output route parsed from
 * the settings JSON. For every route computeDesiredNotes picks notes by the route's type, and
 * generateMidiForAllOutputs compares them with the notes recorded as sounding under the route's
 * activeNotesKey, sending note-offs for the notes that are no longer wanted and note-ons for new
 * ones. Routes and state are guarded by stateLock; the open ports live in a map guarded by
 * outputsLock, so opening a device never holds up a send.
 */
#include "processor/OrvelleProcessor.h"

#include "processor/OutputRoutes.h"
#include "shared/DiagLog.h"

#include <atomic>
#include <cstdint>

namespace
{
// Numbers the generations of every processor of the process, for the trace only.
std::atomic<int> generationCounter { 0 };

template <typename Notes>
juce::String joinNotes (const Notes& notes)
{
    juce::String text;
    for (int note : notes)
    {
        if (text.isNotEmpty())
            text << ",";
        text << note;
    }
    return text;
}

// Keeps only 0..127; the 64-bit candidate means a large octave added to a pitch class cannot
// overflow. For example, octave 120 plus pitch class 9 gives 129, which is dropped.
void addIfMidiNote (std::int64_t candidate, std::vector<int>& notes)
{
    if (candidate >= 0 && candidate <= 127)
        notes.push_back ((int) candidate);
}

// Bit n of the mask is pitch class n, and only bits 0..11 are read; mask 0x91 (bits 0, 4, 7) with
// octave 60 gives 60, 64 and 67.
void addMaskNotes (PitchClassMask mask, std::int64_t octave, std::vector<int>& notes)
{
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if ((mask & (1u << pitchClass)) != 0)
            addIfMidiNote (pitchClass + octave, notes);
}
} // namespace

void OrvelleProcessor::setMidiOutputsSettings (const juce::String& json)
{
    // Parsed before the lock is taken, so the lock covers only the assignment and the swap; the
    // old list, left in configs, is freed after the lock is released.
    auto configs = readOutputConfigs (json);
    const juce::ScopedLock lock (stateLock);
    midiOutputsSettings = json;
    outputConfigs.swapWith (configs);
}

void OrvelleProcessor::rebuildOutputConfigs()
{
    juce::String settings;
    {
        const juce::ScopedLock lock (stateLock);
        settings = midiOutputsSettings;
    }

    // Parsing happens on a copy taken outside the lock, for the same reason as in
    // setMidiOutputsSettings.
    auto configs = readOutputConfigs (settings);
    const juce::ScopedLock lock (stateLock);
    outputConfigs.swapWith (configs);
}

int OrvelleProcessor::getOutputConfigCount()
{
    const juce::ScopedLock lock (stateLock);
    return outputConfigs.size();
}

std::vector<int> OrvelleProcessor::computeDesiredNotes (const OutputConfig& config)
{
    // juce::CriticalSection is re-entrant, so this is also called from generateMidiForAllOutputs,
    // which already holds the lock. An unknown type yields an empty list.
    const juce::ScopedLock lock (stateLock);

    auto* classParameter = getScaleClassParameter();
    // Without a scale class parameter, class index 1 is used, the same default a restore reads.
    const int scaleClass = classParameter != nullptr ? classParameter->getIndex() : 1;
    const std::int64_t octave = config.octave;
    const auto& type = config.type;
    std::vector<int> notes;

    if (type == OutputTypes::scalePitchClasses)
    {
        // A restored root is not range-checked; the modulo keeps the pitch classes 0..11.
        const int root = ((currentScaleRoot % 12) + 12) % 12;
        for (int pitchClass : getScalePitchClasses (scaleClass, root))
            addIfMidiNote (pitchClass + octave, notes);
    }
    else if (type == OutputTypes::scaleRoot)
        addIfMidiNote (currentScaleRoot + octave, notes);
    else if (type == OutputTypes::scaleClass)
        addIfMidiNote (scaleClass + octave, notes);
    else if (type == OutputTypes::chordRoot)
        addIfMidiNote (currentChordRoot + octave, notes);
    else if (type == OutputTypes::chordVoicing)
    {
        for (int note : currentVoicing)
            addIfMidiNote (note + octave, notes);
        // With no voicing, the chord's pitch-class mask stands in, so the route still sounds the
        // chord.
        if (currentVoicing.empty())
            addMaskNotes (currentChordBitmask, octave, notes);
    }
    else if (type == OutputTypes::chordPitchClasses)
        addMaskNotes (currentChordBitmask, octave, notes);
    else if (type == OutputTypes::scaleAwareness)
    {
        const auto& classNames = getScaleClassNames();
        // Sounds two notes, the scale root and code + 12, only when the class index names a class
        // and that name has a code of at least 0; root 2, code 3 and octave 48 give 50 and 63.
        const int code = juce::isPositiveAndBelow (scaleClass, classNames.size())
                             ? scaleAwarenessCodeForClassName (classNames[scaleClass])
                             : -1;
        if (code >= 0)
        {
            addIfMidiNote (currentScaleRoot + octave, notes);
            addIfMidiNote (code + 12 + octave, notes);
        }
    }

    return notes;
}

void OrvelleProcessor::generateMidiForAllOutputs (bool includeScaleOutputs)
{
    const juce::ScopedLock lock (stateLock);

    const int call = ++generationCounter;
    diagLog ("[B] generateMidiForAllOutputs() ENTER call #" + juce::String (call) + " SCALE=" + currentScaleClassName
             + " root=" + juce::String (currentScaleRoot) + " | CHORD=" + currentChordName + " chordRoot="
             + juce::String (currentChordRoot) + " voicing.size()=" + juce::String ((int) currentVoicing.size())
             + " bitmask=0x" + juce::String::toHexString ((int) currentChordBitmask));

    if (outputConfigs.isEmpty())
    {
        diagLog ("[B] generateMidiForAllOutputs: NO CONFIGS - returning");
        return;
    }

    for (auto& config : outputConfigs)
    {
        // A call with includeScaleOutputs false leaves scale-following routes and their sounding
        // notes untouched.
        if (! includeScaleOutputs && OutputTypes::followsScale (config.type))
            continue;

        const auto wanted = computeDesiredNotes (config);
        const std::set<int> wantedSet (wanted.begin(), wanted.end());

        auto configLine = "[B] config type=" + config.type + " desiredNotes=[" + joinNotes (wanted) + "]";
        if (config.type == OutputTypes::chordVoicing)
            configLine << (currentVoicing.empty() ? " (FALLBACK from pitch classes)" : " (from VOICING)");
        diagLog (configLine);

        // Routes that give the same activeNotesKey share one sounding set.
        auto& sounding = activeNotes[activeNotesKey (config)];
        std::vector<int> off, on;
        // Notes in both sets get no message; sounding {60,64} and wanted {60,67} send OFF 64 and
        // ON 67 and leave 60 ringing.
        for (int note : sounding)
            if (wantedSet.count (note) == 0)
                off.push_back (note);
        for (int note : wanted)
            if (sounding.count (note) == 0)
                on.push_back (note);

        diagLog ("[B2] DELTA ANALYSIS call#" + juce::String (call) + ": active=[" + joinNotes (sounding) + "] desired=["
                 + joinNotes (wanted) + "] OFF=[" + joinNotes (off) + "] ON=[" + joinNotes (on) + "]");

        // The status byte is 0x80 or 0x90 plus the clamped channel; note-ons always go out at
        // velocity 127.
        const int channel = juce::jlimit (0, 15, config.channel);
        for (int note : off)
        {
            sendToMidiOutput (config.outputPortId, juce::MidiMessage (0x80 + channel, note & 0x7F, 0));
            diagLog ("[SEND source=headless] OFF note=" + juce::String (note));
        }
        for (int note : on)
        {
            sendToMidiOutput (config.outputPortId, juce::MidiMessage (0x90 + channel, note & 0x7F, 127));
            diagLog ("[SEND source=headless] ON note=" + juce::String (note));
        }

        // The set records the wanted notes even when the port is not open and sendToMidiOutput
        // dropped the messages.
        sounding = wantedSet;
        diagLog ("[B2] FINAL activeNotes=[" + joinNotes (sounding) + "]");
    }

    diagLog ("[B] generateMidiForAllOutputs() EXIT");
}

void OrvelleProcessor::openMidiOutput (const juce::String& identifier)
{
    {
        const juce::ScopedLock lock (outputsLock);
        if (openOutputs.count (identifier) != 0)
            return;
    }

    // Opening can take long; the audio thread's sends must not wait for it. Only the
    // message thread opens, so no other opening of this identifier can slip in between.
    auto port = midiDevices->openDevice (identifier);
    // A device that fails to open leaves no entry, so a later call tries again.
    if (port == nullptr)
        return;

    const juce::ScopedLock lock (outputsLock);
    openOutputs.emplace (identifier, std::move (port));
}

void OrvelleProcessor::sendToMidiOutput (const juce::String& identifier, const juce::MidiMessage& message)
{
    // The send runs under outputsLock, so a port cannot be added to the map mid-lookup; a message
    // for an identifier that is not open is dropped.
    const juce::ScopedLock lock (outputsLock);
    const auto found = openOutputs.find (identifier);
    if (found != openOutputs.end())
        found->second->sendMessageNow (message);
}

juce::StringArray OrvelleProcessor::getOpenMidiOutputIds()
{
    // Returns a copy, so callers can walk it without holding outputsLock.
    juce::StringArray identifiers;
    const juce::ScopedLock lock (outputsLock);
    for (auto& entry : openOutputs)
        identifiers.add (entry.first);
    return identifiers;
}
