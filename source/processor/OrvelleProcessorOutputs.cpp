#include "processor/OrvelleProcessor.h"

#include "processor/OutputRoutes.h"
#include "shared/BackgroundWriter.h"
#include "shared/DiagLog.h"
#include "shared/LogLine.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace kestrune
{
namespace
{
// Numbers the generations of every processor of the process, for the trace only.
std::atomic<int> generationCounter { 0 };

void addIfMidiNote (std::int64_t candidate, std::vector<int>& notes)
{
    if (candidate >= 0 && candidate <= 127)
        notes.push_back ((int) candidate);
}

void addMaskNotes (PitchClassMask mask, std::int64_t octave, std::vector<int>& notes)
{
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if ((mask & (1u << pitchClass)) != 0)
            addIfMidiNote (pitchClass + octave, notes);
}

// The most notes a route can want besides the voicing's: a scale's pitch classes or a
// chord's twelve.
constexpr std::size_t notesBesidesVoicing = 12;

// One generation writes the lines of this many routes; the others are summed up in one line,
// so that a long route list cannot flood the log on every chord.
constexpr int maxLoggedRoutesPerGeneration = 16;

// A device send handed over by the audio thread: the identifier (moved in as a counted
// text, released by the writer) and the message bytes.
struct QueuedSend
{
    alignas (juce::String) unsigned char identifier[sizeof (juce::String)];
    int size;
    juce::uint8 bytes[3];
};
} // namespace

bool OrvelleProcessor::setMidiOutputsSettings (const juce::String& json, RestoresSent restoresSent)
{
    auto configs = readOutputConfigs (json);
    const juce::ScopedLock lock (stateLock);
    if (! madeAfterLatestRestore (restoresSent))
        return false;
    midiOutputsSettings = json;
    outputConfigs.swapWith (configs);
    prepareForAudioThread();
    return true;
}

void OrvelleProcessor::prepareForAudioThread()
{
    if (BackgroundWriter::isAudioThread())
        return;

    // The next block looks at its steps again, whatever its parameters.
    blockStateVersion.fetch_add (1, std::memory_order_release);

    // An empty set means nothing sounds there, so adding one changes nothing else.
    for (auto& config : outputConfigs)
        soundingNotesOf (config);
    desiredNotesScratch.reserve (currentVoicing.size() + notesBesidesVoicing);
}

// Every configuration has its key from readOutputConfigs. On the audio thread the set
// exists already (prepareForAudioThread made it), so finding it allocates nothing.
NoteSet& OrvelleProcessor::soundingNotesOf (const OutputConfig& config)
{
    jassert (config.soundingKey.isNotEmpty());
    return activeNotes[config.soundingKey];
}

void OrvelleProcessor::rebuildOutputConfigs()
{
    juce::String settings;
    {
        const juce::ScopedLock lock (stateLock);
        settings = midiOutputsSettings;
    }

    auto configs = readOutputConfigs (settings);
    const juce::ScopedLock lock (stateLock);
    outputConfigs.swapWith (configs);
    prepareForAudioThread();
}

int OrvelleProcessor::getOutputConfigCount()
{
    const juce::ScopedLock lock (stateLock);
    return outputConfigs.size();
}

std::vector<int> OrvelleProcessor::computeDesiredNotes (const OutputConfig& config)
{
    std::vector<int> notes;
    collectDesiredNotes (config, notes);
    return notes;
}

// Fills notes without allocating when it has room for the voicing and twelve more.
void OrvelleProcessor::collectDesiredNotes (const OutputConfig& config, std::vector<int>& notes)
{
    const juce::ScopedLock lock (stateLock);

    notes.clear();
    const int scaleClass = scaleClassParameter != nullptr ? scaleClassParameter->getIndex() : 1;
    const std::int64_t octave = config.octave;
    const auto& type = config.type;

    if (type == OutputTypes::scalePitchClasses)
    {
        // A restored root is not range-checked; the modulo keeps the pitch classes 0..11.
        const int root = ((currentScaleRoot % 12) + 12) % 12;
        const auto& table = getScaleIntervalTable();
        if (juce::isPositiveAndBelow (scaleClass, (int) table.size()))
            for (int interval : table[(size_t) scaleClass])
                addIfMidiNote ((root + interval) % 12 + octave, notes);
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
        if (currentVoicing.empty())
            addMaskNotes (currentChordBitmask, octave, notes);
    }
    else if (type == OutputTypes::chordPitchClasses)
        addMaskNotes (currentChordBitmask, octave, notes);
    else if (type == OutputTypes::scaleAwareness)
    {
        const auto& classNames = getScaleClassNames();
        const int code = juce::isPositiveAndBelow (scaleClass, classNames.size())
                             ? scaleAwarenessCodeForClassName (classNames[scaleClass])
                             : -1;
        if (code >= 0)
        {
            addIfMidiNote (currentScaleRoot + octave, notes);
            addIfMidiNote (code + 12 + octave, notes);
        }
    }
}

void OrvelleProcessor::generateMidiForAllOutputs (bool includeScaleOutputs)
{
    const juce::ScopedLock lock (stateLock);

    const int call = ++generationCounter;
    {
        LogLine line;
        line << "[B] generateMidiForAllOutputs() ENTER call #" << call << " SCALE=";
        line.value (currentScaleClassName) << " root=" << currentScaleRoot << " | CHORD=";
        line.value (currentChordName) << " chordRoot=" << currentChordRoot
                                      << " voicing.size()=" << (int) currentVoicing.size() << " bitmask=0x";
        line.hex (currentChordBitmask);
        diagLog (line);
    }

    if (outputConfigs.isEmpty())
    {
        diagLog ("[B] generateMidiForAllOutputs: NO CONFIGS - returning");
        return;
    }

    auto& wanted = desiredNotesScratch;
    int routesServed = 0, unloggedOffs = 0, unloggedOns = 0;
    for (auto& config : outputConfigs)
    {
        if (! includeScaleOutputs && OutputTypes::followsScale (config.type))
            continue;

        const bool logged = routesServed++ < maxLoggedRoutesPerGeneration;
        collectDesiredNotes (config, wanted);
        NoteSet wantedSet;
        for (int note : wanted)
            wantedSet.insert (note);

        if (logged)
        {
            LogLine line;
            line << "[B] config type=";
            line.value (config.type) << " desiredNotes=[";
            line.numbers (wanted) << "]";
            if (config.type == OutputTypes::chordVoicing)
                line << (currentVoicing.empty() ? " (FALLBACK from pitch classes)" : " (from VOICING)");
            diagLog (line);
        }

        auto& sounding = soundingNotesOf (config);
        NoteSet off;
        for (int note : sounding)
            if (! wantedSet.contains (note))
                off.insert (note);

        if (logged)
        {
            LogLine line;
            line << "[B2] DELTA ANALYSIS call#" << call << ": active=[";
            line.numbers (sounding) << "] desired=[";
            line.numbers (wanted) << "] OFF=[";
            line.numbers (off) << "] ON=[";
            auto on = line.list();
            for (int note : wanted)
                if (! sounding.contains (note))
                    on.add (note);
            on.finish();
            line << "]";
            diagLog (line);
        }

        const int channel = juce::jlimit (0, 15, config.channel);
        for (int note : off)
        {
            sendToMidiOutput (config.outputPortId, juce::MidiMessage (0x80 + channel, note & 0x7F, 0));
            if (! logged)
            {
                ++unloggedOffs;
                continue;
            }
            LogLine line;
            line << "[SEND source=headless] OFF note=" << note;
            diagLog (line);
        }
        for (int note : wanted)
        {
            if (sounding.contains (note))
                continue;
            sendToMidiOutput (config.outputPortId, juce::MidiMessage (0x90 + channel, note & 0x7F, 127));
            if (! logged)
            {
                ++unloggedOns;
                continue;
            }
            LogLine line;
            line << "[SEND source=headless] ON note=" << note;
            diagLog (line);
        }

        sounding = wantedSet;
        if (logged)
        {
            LogLine line;
            line << "[B2] FINAL activeNotes=[";
            line.numbers (sounding) << "]";
            diagLog (line);
        }
    }

    if (routesServed > maxLoggedRoutesPerGeneration)
    {
        LogLine line;
        line << "[B] " << routesServed - maxLoggedRoutesPerGeneration << " more routes served without their lines: "
             << unloggedOffs << " note-offs, " << unloggedOns << " note-ons";
        diagLog (line);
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

    // Opening can take long; the audio thread's sends must not wait for it. Should another
    // thread open the same identifier meanwhile (a restore on a host's thread), the first
    // port stays and this one closes.
    auto port = midiDevices->openDevice (identifier);
    if (port == nullptr)
        return;

    const juce::ScopedLock lock (outputsLock);
    openOutputs.emplace (identifier, std::move (port));
}

void OrvelleProcessor::sendToMidiOutput (const juce::String& identifier, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() <= 3)
    {
        // A device write is a system call: on the audio thread the writer sends it, in the
        // order queued; elsewhere it leaves at once, or after the sends still queued.
        QueuedSend send {};
        new (send.identifier) juce::String (identifier);
        send.size = message.getRawDataSize();
        std::memcpy (send.bytes, message.getRawData(), (size_t) send.size);
        if (! BackgroundWriter::run (sendQueuedMessage, this, &send, sizeof (send), BackgroundWriter::JobKind::midiMessage))
            reinterpret_cast<juce::String*> (send.identifier)->~String();
        return;
    }

    // A longer message (raw MIDI from the page) is sent here, after whatever is still
    // queued, so each device keeps the order. The job points into this stack, so only a
    // thread that waits for it may hand it over: never the audio thread.
    jassert (! BackgroundWriter::isAudioThread());
    struct DirectSend
    {
        OrvelleProcessor& processor;
        const juce::String& identifier;
        const juce::MidiMessage& message;
    } direct { *this, identifier, message };
    BackgroundWriter::run ([] (void* context, const void*, std::size_t)
                           {
                               auto& send = *static_cast<DirectSend*> (context);
                               send.processor.sendNow (send.identifier, send.message);
                           },
                           &direct, BackgroundWriter::JobKind::midiMessage);
}

void OrvelleProcessor::sendNow (const juce::String& identifier, const juce::MidiMessage& message)
{
    const juce::ScopedLock lock (outputsLock);
    const auto found = openOutputs.find (identifier);
    if (found != openOutputs.end())
        found->second->sendMessageNow (message);
}

void OrvelleProcessor::sendQueuedMessage (void* processor, const void* payload, std::size_t)
{
    auto& send = *static_cast<QueuedSend*> (const_cast<void*> (payload));
    auto* identifier = reinterpret_cast<juce::String*> (send.identifier);
    static_cast<OrvelleProcessor*> (processor)->sendNow (*identifier, juce::MidiMessage (send.bytes, send.size, 0.0));
    identifier->~String();
}

juce::StringArray OrvelleProcessor::getOpenMidiOutputIds()
{
    juce::StringArray identifiers;
    const juce::ScopedLock lock (outputsLock);
    for (auto& entry : openOutputs)
        identifiers.add (entry.first);
    return identifiers;
}
} // namespace kestrune
