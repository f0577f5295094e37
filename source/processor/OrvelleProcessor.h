#pragma once

#include "processor/ChordEntry.h"
#include "processor/MidiDevices.h"
#include "processor/NoteSet.h"
#include "processor/OutputConfig.h"
#include "processor/ScaleNoteQueue.h"
#include "processor/ScaleModel.h"
#include "processor/SketchpadNode.h"
#include "processor/TriggerParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kestrune
{
// The plug-in's audio processor: six host parameters, the musical state that the page
// reports, MIDI for the hardware outputs and for its own output, and the saved state.
//
// Threads and locks
// - stateLock guards the musical state that the page and the audio block both touch
//   (current scale and chord, chord list, scale lists, sketchpad nodes and their
//   bookkeeping, output configurations, sounding notes) and the three notification
//   members. Message-thread operations parse their JSON before taking it and hold it only
//   to swap results in and to run the regeneration that follows.
// - The audio thread only ever tries stateLock: when the message thread holds it, the
//   scale, trigger and sketchpad steps of that block are left for the next block (the
//   scale and sketchpad steps compare levels, the triggers count rising edges, so nothing
//   is lost). processBlock therefore never waits for it.
// - pendingMidi is a fixed queue that takes notes from any thread without a lock.
//   outputsLock guards openOutputs and each message sent to them, taken once per message;
//   devices are opened outside it. Order: stateLock may be held while it is taken, and it
//   may be held while a send or a close takes the devices' own lock (MidiDevices), never the
//   other way round.
// - The audio thread waits for nothing and makes no system call of ours: its log lines,
//   debugger lines, shared-record updates and device sends go to the background writer
//   (shared/BackgroundWriter.h), which carries them out in order; texts it lets go of are
//   released there too (assignText). What it allocates for generation is allocated on the
//   message thread beforehand (prepareForAudioThread).
// - The three stored texts (midiOutputsSettings, nextChordSettings, tablature) are never
//   touched by the audio thread; the page's handlers and the saved state write and read
//   them under stateLock, and the editor reads them under it too. The editor reads
//   currentChordName and the number of output configurations through getCurrentChordName
//   and getOutputConfigCount.
class OrvelleProcessor : public juce::AudioProcessor
{
public:
    // Makes the processor's editor. The editor lives in the page bridge, a layer above this
    // one, so the plug-in's entry point hands it in; without one the processor has no editor.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (OrvelleProcessor&)>;

    // The system's MIDI devices, no editor.
    OrvelleProcessor();
    // The plug-in's entry point hands in the system's devices and the editor; tests their own.
    explicit OrvelleProcessor (std::shared_ptr<MidiDevices> midiDevicesToUse, EditorFactory editorFactoryToUse = {});
    ~OrvelleProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Queues the scale-awareness note-ons of a ScaleId for the start of the next block.
    void sendScaleAwarenessMidi (const juce::String& scaleId);

    // Saved states restored so far; bumped under stateLock together with the texts a
    // restore brings, so that an open editor can see that its page must be sent them again.
    std::uint64_t getStateRestoreCount() const noexcept { return stateRestoreCount.load(); }

    // The page's reports of the stored texts and of its chord carry the restore count whose
    // texts the page had been sent (restoresSent). A report is refused (false) when a saved
    // state was restored after that: the page made it on the texts the restore replaced.
    // Callers other than the page's handlers pass nothing.
    using RestoresSent = std::optional<std::uint64_t>;

    // Chord list and current chord.
    void setAvailableChords (const juce::String& json);
    void triggerNextChord();
    bool setCurrentChord (const juce::String& name, int root, PitchClassMask mask, const std::vector<int>& voicing,
                          RestoresSent restoresSent = {});
    juce::String getCurrentChordName();

    // Hardware MIDI outputs: routes from the page's settings, note changes, devices.
    bool setMidiOutputsSettings (const juce::String& json, RestoresSent restoresSent = {});
    void rebuildOutputConfigs();
    int getOutputConfigCount();
    std::vector<int> computeDesiredNotes (const OutputConfig& config);
    // Brings the hardware outputs up to date; true includes the scale-type outputs.
    void generateMidiForAllOutputs (bool includeScaleOutputs);
    // Device sends from the audio thread are handed to the background writer, which sends
    // them in the same order; from any other thread the message leaves at once, or after the
    // sends still queued.
    void openMidiOutput (const juce::String& identifier);
    void sendToMidiOutput (const juce::String& identifier, const juce::MidiMessage& message);
    juce::StringArray getOpenMidiOutputIds();

    // Sketchpad nodes, scale lists and the page's stored texts.
    void setSketchpadNodes (const juce::String& json);
    void selectSketchpadNodeById (const juce::String& nodeId);
    void setAvailableScales (const juce::String& json);
    void setAvailablePivotModulations (const juce::String& json);
    bool storeNextChordSettings (const juce::String& json, RestoresSent restoresSent = {});
    bool storeTablature (const juce::String& json, RestoresSent restoresSent = {});

    juce::String getSketchpadNodeLabel (int k);

    juce::AudioParameterChoice* getScaleRootParameter();
    juce::AudioParameterChoice* getScaleClassParameter();

    // Installing or clearing a notification while the audio thread may raise it.
    void setNotificationCallbacks (std::function<void (const juce::String&)> nextChordTriggered,
                                   std::function<void (const juce::String&)> scaleChosen,
                                   std::function<void (int, const juce::String&)> sketchpadNodeChosen);
    void clearNotificationCallbacks();

    juce::AudioProcessorValueTreeState parameters;

    // Notifications to the editor, raised on the audio thread under stateLock. Set them
    // through setNotificationCallbacks / clearNotificationCallbacks.
    std::function<void (const juce::String& chordName)> onNextChordTriggered;
    std::function<void (const juce::String& scaleId)> onScaleChosen;
    std::function<void (int nodeIndex, const juce::String& nodeId)> onSketchpadNodeChosen;

    std::atomic<double> hostBpm { 120.0 };

    juce::String currentScaleClassName { "major" };
    int currentScaleRoot = 0;

    ScaleNoteQueue pendingMidi;

    std::shared_ptr<MidiDevices> midiDevices;
    std::map<juce::String, std::unique_ptr<MidiOutputPort>> openOutputs;
    juce::CriticalSection outputsLock;

    juce::String midiOutputsSettings;
    juce::String currentChordName;
    int currentChordRoot = 0;
    PitchClassMask currentChordBitmask = 0;
    std::vector<int> currentVoicing;
    juce::Array<OutputConfig> outputConfigs;
    std::map<juce::String, NoteSet> activeNotes;
    int lastRoot = -1;
    int lastClass = -1;
    juce::String lastChordNameGenerated;
    juce::String nextChordSettings;
    juce::String tablature;
    juce::Array<ChordEntry> availableChords;
    juce::StringArray adjacentScaleIds;
    juce::StringArray pivotScaleIds;
    int nextChordCounter = 0;
    juce::Random random;
    juce::Array<SketchpadNode> sketchpadNodes;
    int lastSketchpadIndex = 0;
    bool suppressSketchpadEcho = false;

    // Guards the musical state above (see the class comment). Recursive, so public
    // operations that call each other may each take it.
    juce::CriticalSection stateLock;

private:
    // Next Chord, Rnd Adjacent, Rnd Pivot: their rising edges.
    using TriggerEdges = std::array<std::uint32_t, 3>;

    struct StepInputs
    {
        int root = -1, scaleClass = -1, sketchpadIndex = -1;
        TriggerEdges triggerEdges {};
        bool operator== (const StepInputs& other) const noexcept
        {
            // Compared as a whole: the block's steady path is this one comparison.
            return std::memcmp (this, &other, sizeof (StepInputs)) == 0;
        }
    };

    // Makes sure a generation on the audio thread finds everything it needs: a sounding set
    // for every route and room for the longest list of notes, and makes the next block run
    // its steps. Called after every change the block's steps compare against. Caller holds
    // stateLock.
    void prepareForAudioThread();
    void collectDesiredNotes (const OutputConfig& config, std::vector<int>& notes);
    NoteSet& soundingNotesOf (const OutputConfig& config);
    static void sendQueuedMessage (void* processor, const void* payload, std::size_t size);
    void sendNow (const juce::String& identifier, const juce::MidiMessage& message);

    // A list the page sent, read before the lock and swapped in under it; an unreadable one
    // (nothing) leaves the old list.
    template <typename List>
    void replaceList (List& list, std::optional<List> replacement)
    {
        if (! replacement)
            return;

        const juce::ScopedLock lock (stateLock);
        list.swapWith (*replacement);
    }

    // False when a page report was made before the latest restore reached the page. Caller
    // holds stateLock.
    bool madeAfterLatestRestore (RestoresSent restoresSent) const noexcept
    {
        return ! restoresSent.has_value() || *restoresSent == stateRestoreCount.load();
    }
    std::atomic<std::uint64_t> stateRestoreCount { 0 };

    void updateScaleFromParameters (int root, int cls);
    // Fires each trigger once for every rising edge since the last block that ran the steps,
    // a few per block; returns the edges acted on.
    TriggerEdges handleTriggers (const TriggerEdges& seen);
    void handleSketchpadParameter (int k);
    void chooseRandomAdjacentScale();
    void chooseRandomPivotScale();
    void chooseRandomScaleFrom (const juce::StringArray& scaleIds);
    void queueScaleAwarenessNotes (int root, int code);

    // The six parameters, looked up once.
    juce::AudioParameterChoice* scaleRootParameter = nullptr;
    juce::AudioParameterChoice* scaleClassParameter = nullptr;
    TriggerParameter* nextChordParameter = nullptr;
    TriggerParameter* rndAdjacentParameter = nullptr;
    TriggerParameter* rndPivotParameter = nullptr;
    juce::AudioParameterChoice* sketchpadNodeParameter = nullptr;

    // Room for the notes one route wants, reserved off the audio thread.
    std::vector<int> desiredNotesScratch;

    // What the block's steps last acted on (audio thread only). While the parameters stay
    // the same, no trigger edge waits and no other thread changed what the steps compare
    // against (blockStateVersion), a block skips the steps: they would find no change.
    StepInputs readStepInputs() const noexcept;
    StepInputs handledInputs;
    std::uint64_t handledVersion = ~std::uint64_t (0);
    std::atomic<std::uint64_t> blockStateVersion { 0 };

    EditorFactory editorFactory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelleProcessor)
};
} // namespace kestrune
