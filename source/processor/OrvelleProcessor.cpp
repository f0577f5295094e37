#include "processor/OrvelleProcessor.h"

#include "processor/AudioThreadRelease.h"
#include "processor/HostParameters.h"
#include "processor/SketchpadNodeParameter.h"
#include "shared/BackgroundWriter.h"
#include "shared/DiagLog.h"
#include "shared/LogLine.h"
#include "shared/SharedState.h"

#include <iterator>

namespace kestrune
{
namespace
{
// Made when the program loads: a static inside updateScaleFromParameters would be made on
// the audio thread at its first call, and registering its end with the C library may
// allocate there.
const juce::String noName;
} // namespace

OrvelleProcessor::OrvelleProcessor() : OrvelleProcessor (createSystemMidiDevices()) {}

OrvelleProcessor::OrvelleProcessor (std::shared_ptr<MidiDevices> midiDevicesToUse, EditorFactory editorFactoryToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      midiDevices (std::move (midiDevicesToUse)),
      editorFactory (std::move (editorFactoryToUse))
{
    const juce::String rule = juce::String::repeatedString ("=", 40);
    diagLog (rule);
    diagLog ("PLUGIN INSTANCE CREATED - NEW SESSION");
    diagLog (rule);

    if (auto* node = dynamic_cast<SketchpadNodeParameter*> (parameters.getParameter (ParameterIds::sketchpadNode)))
        node->owner.store (this);

    scaleRootParameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::scaleRoot));
    scaleClassParameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::scaleClass));
    nextChordParameter = dynamic_cast<TriggerParameter*> (parameters.getParameter (ParameterIds::nextChord));
    rndAdjacentParameter = dynamic_cast<TriggerParameter*> (parameters.getParameter (ParameterIds::rndAdjacent));
    rndPivotParameter = dynamic_cast<TriggerParameter*> (parameters.getParameter (ParameterIds::rndPivot));
    sketchpadNodeParameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::sketchpadNode));

    // Everything the audio thread hands over to is ready before the first block: the
    // shared record is open and the background writer runs.
    SharedState::instance();
    BackgroundWriter::start();

    const juce::ScopedLock lock (stateLock);
    prepareForAudioThread();
}

OrvelleProcessor::~OrvelleProcessor()
{
    // Device sends and texts of this processor may still wait in the writer's queue; the
    // last processor also ends the writer's thread.
    BackgroundWriter::stop();
}

const juce::String OrvelleProcessor::getName() const { return "Kestrune-Beta-1.1.4"; }
void OrvelleProcessor::prepareToPlay (double, int) {}
void OrvelleProcessor::releaseResources() {}
double OrvelleProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvelleProcessor::acceptsMidi() const { return true; }
bool OrvelleProcessor::producesMidi() const { return true; }
bool OrvelleProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* OrvelleProcessor::createEditor() { return editorFactory != nullptr ? editorFactory (*this) : nullptr; }
bool OrvelleProcessor::hasEditor() const { return editorFactory != nullptr; }
int OrvelleProcessor::getNumPrograms() { return 1; }
int OrvelleProcessor::getCurrentProgram() { return 0; }
void OrvelleProcessor::setCurrentProgram (int) {}
// The VST3 wrapper publishes this one program in a program list, and hosts and Steinberg's
// validator reject a program without a name.
const juce::String OrvelleProcessor::getProgramName (int) { return "Default"; }
void OrvelleProcessor::changeProgramName (int, const juce::String&) {}

bool OrvelleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioParameterChoice* OrvelleProcessor::getScaleRootParameter() { return scaleRootParameter; }
juce::AudioParameterChoice* OrvelleProcessor::getScaleClassParameter() { return scaleClassParameter; }

void OrvelleProcessor::setNotificationCallbacks (std::function<void (const juce::String&)> nextChordTriggered,
                                                 std::function<void (const juce::String&)> scaleChosen,
                                                 std::function<void (int, const juce::String&)> sketchpadNodeChosen)
{
    const juce::ScopedLock lock (stateLock);
    onNextChordTriggered = std::move (nextChordTriggered);
    onScaleChosen = std::move (scaleChosen);
    onSketchpadNodeChosen = std::move (sketchpadNodeChosen);
}

void OrvelleProcessor::clearNotificationCallbacks()
{
    // Once this returns, the audio thread can no longer be inside or enter any of them.
    const juce::ScopedLock lock (stateLock);
    onNextChordTriggered = nullptr;
    onScaleChosen = nullptr;
    onSketchpadNodeChosen = nullptr;
}

inline OrvelleProcessor::StepInputs OrvelleProcessor::readStepInputs() const noexcept
{
    StepInputs inputs;
    // The defaults stand in for a parameter that is missing.
    inputs.root = scaleRootParameter != nullptr ? scaleRootParameter->getIndex() : 0;
    inputs.scaleClass = scaleClassParameter != nullptr ? scaleClassParameter->getIndex() : 1;
    inputs.sketchpadIndex = sketchpadNodeParameter != nullptr ? sketchpadNodeParameter->getIndex() : -2;
    inputs.triggerEdges = { nextChordParameter != nullptr ? nextChordParameter->risingEdges() : 0u,
                            rndAdjacentParameter != nullptr ? rndAdjacentParameter->risingEdges() : 0u,
                            rndPivotParameter != nullptr ? rndPivotParameter->risingEdges() : 0u };
    return inputs;
}

void OrvelleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    // Every block, steady or not, keeps the background writer on its quick pace.
    BackgroundWriter::audioBlockBegins();

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm.store (*bpm);

    pendingMidi.moveInto (midiMessages, buffer.getNumSamples());

    // Nothing moved and nothing changed elsewhere: the steps would find no change.
    const auto inputs = readStepInputs();
    const auto version = blockStateVersion.load (std::memory_order_acquire);
    if (inputs == handledInputs && version == handledVersion)
        return;

    // The page may be swapping state in; then these steps wait for the next block.
    const juce::ScopedTryLock stateTryLock (stateLock);
    if (! stateTryLock.isLocked())
        return;

    const BackgroundWriter::ScopedAudioThread audioThread;
    updateScaleFromParameters (inputs.root, inputs.scaleClass);
    const auto triggersActedOn = handleTriggers (inputs.triggerEdges);

    const bool suppressed = suppressSketchpadEcho;
    if (! suppressed)
        handleSketchpadParameter (inputs.sketchpadIndex);
    suppressSketchpadEcho = false;

    handledInputs = inputs;
    handledInputs.triggerEdges = triggersActedOn; // edges left over make the next block run the steps
    if (suppressed)
        handledInputs.sketchpadIndex = -1; // the next block compares with the page's choice
    handledVersion = version;
}

void OrvelleProcessor::updateScaleFromParameters (int root, int cls)
{
    const auto& classNames = getScaleClassNames();
    const auto& name = juce::isPositiveAndBelow (cls, classNames.size()) ? classNames.getReference (cls) : noName;

    if (root == currentScaleRoot && name == currentScaleClassName)
        return;

    currentScaleRoot = root;
    assignText (currentScaleClassName, name);
    SharedState::instance().setScale (root, cls);
    queueScaleAwarenessNotes (root, scaleAwarenessCodeForClassName (name));

    if (root != lastRoot || cls != lastClass)
    {
        LogLine line;
        line << "[E] processBlock SCALE CHANGE: oldRoot=" << lastRoot << " newRoot=" << root << " oldClass=" << lastClass
             << " newClass=" << cls << " -> calling generateMidiForAllOutputs()";
        diagLog (line);
        lastRoot = root;
        lastClass = cls;
        generateMidiForAllOutputs (true);
    }
}

OrvelleProcessor::TriggerEdges OrvelleProcessor::handleTriggers (const TriggerEdges& seen)
{
    // A host that pulses many times between two blocks gets them all, spread over blocks.
    constexpr int maxFiringsPerBlock = 4;
    using Action = void (OrvelleProcessor::*)();
    constexpr Action actions[] = { &OrvelleProcessor::triggerNextChord, &OrvelleProcessor::chooseRandomAdjacentScale,
                                   &OrvelleProcessor::chooseRandomPivotScale };
    static_assert (std::size (actions) == std::tuple_size_v<TriggerEdges>);

    auto actedOn = handledInputs.triggerEdges;
    for (std::size_t i = 0; i < actedOn.size(); ++i)
        for (int fired = 0; actedOn[i] != seen[i] && fired < maxFiringsPerBlock; ++fired, ++actedOn[i])
            (this->*actions[i])();
    return actedOn;
}

void OrvelleProcessor::handleSketchpadParameter (int k)
{
    if (sketchpadNodeParameter == nullptr || k == lastSketchpadIndex)
        return;

    lastSketchpadIndex = k;
    if (k >= 1 && k <= sketchpadNodes.size() && onSketchpadNodeChosen)
        onSketchpadNodeChosen (k, sketchpadNodes.getReference (k - 1).id);
}

void OrvelleProcessor::chooseRandomAdjacentScale() { chooseRandomScaleFrom (adjacentScaleIds); }
void OrvelleProcessor::chooseRandomPivotScale() { chooseRandomScaleFrom (pivotScaleIds); }

void OrvelleProcessor::chooseRandomScaleFrom (const juce::StringArray& scaleIds)
{
    if (scaleIds.isEmpty())
        return;

    const auto& id = scaleIds.getReference (random.nextInt (scaleIds.size()));
    sendScaleAwarenessMidi (id);
    if (onScaleChosen)
        onScaleChosen (id);
}

void OrvelleProcessor::sendScaleAwarenessMidi (const juce::String& scaleId)
{
    const auto notes = scaleAwarenessOfScaleId (scaleId);
    queueScaleAwarenessNotes (notes.root, notes.code);
}

void OrvelleProcessor::queueScaleAwarenessNotes (int root, int code)
{
    if (juce::isPositiveAndBelow (root, 12))
        pendingMidi.add (juce::MidiMessage::noteOn (1, root, (juce::uint8) 127));
    if (juce::isPositiveAndBelow (code, 35))
        pendingMidi.add (juce::MidiMessage::noteOn (2, code, (juce::uint8) 127));
}

juce::String OrvelleProcessor::getSketchpadNodeLabel (int k)
{
    if (k == 0)
        return "None";

    SketchpadNode node;
    {
        const juce::ScopedLock lock (stateLock);
        if (k - 1 < 0 || k - 1 >= sketchpadNodes.size())
            return "Node " + juce::String (k);
        node = sketchpadNodes.getReference (k - 1);
    }

    auto label = juce::String (k) + ": " + node.scaleLabel;
    if (node.chordLabel.isNotEmpty())
        label << " " << node.chordLabel;
    return label;
}
} // namespace kestrune
