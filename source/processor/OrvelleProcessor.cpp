#include "processor/OrvelleProcessor.h"

#include "processor/HostParameters.h"
#include "processor/SketchpadNodeParameter.h"
#include "shared/DiagLog.h"
#include "shared/SharedState.h"
#include "webbridge/OrvelleEditor.h"

OrvelleProcessor::OrvelleProcessor() : OrvelleProcessor (createSystemMidiDevices()) {}

OrvelleProcessor::OrvelleProcessor (std::unique_ptr<MidiDevices> midiDevicesToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      midiDevices (std::move (midiDevicesToUse))
{
    const juce::String rule = juce::String::repeatedString ("=", 40);
    diagLog (rule);
    diagLog ("PLUGIN INSTANCE CREATED - NEW SESSION");
    diagLog (rule);

    if (auto* node = dynamic_cast<SketchpadNodeParameter*> (parameters.getParameter (ParameterIds::sketchpadNode)))
        node->owner.store (this);
}

OrvelleProcessor::~OrvelleProcessor() = default;

const juce::String OrvelleProcessor::getName() const { return "Kestrune-Beta-1.1.4"; }
void OrvelleProcessor::prepareToPlay (double, int) {}
void OrvelleProcessor::releaseResources() {}
double OrvelleProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvelleProcessor::acceptsMidi() const { return true; }
bool OrvelleProcessor::producesMidi() const { return true; }
bool OrvelleProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* OrvelleProcessor::createEditor() { return new OrvelleEditor (*this); }
bool OrvelleProcessor::hasEditor() const { return true; }
int OrvelleProcessor::getNumPrograms() { return 1; }
int OrvelleProcessor::getCurrentProgram() { return 0; }
void OrvelleProcessor::setCurrentProgram (int) {}
const juce::String OrvelleProcessor::getProgramName (int) { return {}; }
void OrvelleProcessor::changeProgramName (int, const juce::String&) {}

bool OrvelleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioParameterChoice* OrvelleProcessor::getScaleRootParameter()
{
    return dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::scaleRoot));
}

juce::AudioParameterChoice* OrvelleProcessor::getScaleClassParameter()
{
    return dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::scaleClass));
}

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

void OrvelleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                hostBpm.store (*bpm);

    {
        const juce::ScopedLock lock (midiLock);
        if (! pendingMidi.isEmpty())
        {
            midiMessages.addEvents (pendingMidi, 0, buffer.getNumSamples(), 0);
            pendingMidi.clear();
        }
    }

    // The page may be swapping state in; then these steps wait for the next block.
    const juce::ScopedTryLock stateTryLock (stateLock);
    if (! stateTryLock.isLocked())
        return;

    updateScaleFromParameters();
    handleTriggers();

    if (! suppressSketchpadEcho)
        handleSketchpadParameter();
    suppressSketchpadEcho = false;
}

void OrvelleProcessor::updateScaleFromParameters()
{
    auto* rootParameter = getScaleRootParameter();
    auto* classParameter = getScaleClassParameter();
    const int root = rootParameter != nullptr ? rootParameter->getIndex() : 0;
    const int cls = classParameter != nullptr ? classParameter->getIndex() : 1;
    const auto& classNames = getScaleClassNames();
    const juce::String name = juce::isPositiveAndBelow (cls, classNames.size()) ? classNames[cls] : juce::String();

    if (root == currentScaleRoot && name == currentScaleClassName)
        return;

    currentScaleRoot = root;
    currentScaleClassName = name;
    SharedState::instance().setScale (root, cls);
    queueScaleAwarenessNotes (root, scaleAwarenessCodeForClassName (name));

    if (root != lastRoot || cls != lastClass)
    {
        diagLog ("[E] processBlock SCALE CHANGE: oldRoot=" + juce::String (lastRoot) + " newRoot=" + juce::String (root)
                 + " oldClass=" + juce::String (lastClass) + " newClass=" + juce::String (cls)
                 + " -> calling generateMidiForAllOutputs()");
        lastRoot = root;
        lastClass = cls;
        generateMidiForAllOutputs (true);
    }
}

void OrvelleProcessor::handleTriggers()
{
    struct Trigger
    {
        const char* id;
        bool& wasOn;
        void (OrvelleProcessor::*action)();
    };

    const Trigger triggers[] = {
        { ParameterIds::nextChord, nextChordWasOn, &OrvelleProcessor::triggerNextChord },
        { ParameterIds::rndAdjacent, rndAdjacentWasOn, &OrvelleProcessor::chooseRandomAdjacentScale },
        { ParameterIds::rndPivot, rndPivotWasOn, &OrvelleProcessor::chooseRandomPivotScale },
    };

    for (auto& trigger : triggers)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (trigger.id));
        if (parameter == nullptr)
            continue;

        const bool on = parameter->get();
        if (on && ! trigger.wasOn)
            (this->*trigger.action)();
        trigger.wasOn = on;
    }
}

void OrvelleProcessor::handleSketchpadParameter()
{
    auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParameterIds::sketchpadNode));
    if (parameter == nullptr)
        return;

    const int k = parameter->getIndex();
    if (k == lastSketchpadIndex)
        return;

    lastSketchpadIndex = k;
    if (k >= 1 && k <= sketchpadNodes.size())
    {
        const auto node = sketchpadNodes[k - 1];
        if (onSketchpadNodeChosen)
            onSketchpadNodeChosen (k, node.id);
    }
}

void OrvelleProcessor::chooseRandomAdjacentScale() { chooseRandomScaleFrom (adjacentScaleIds); }
void OrvelleProcessor::chooseRandomPivotScale() { chooseRandomScaleFrom (pivotScaleIds); }

void OrvelleProcessor::chooseRandomScaleFrom (const juce::StringArray& scaleIds)
{
    if (scaleIds.isEmpty())
        return;

    const auto id = scaleIds[random.nextInt (scaleIds.size())];
    sendScaleAwarenessMidi (id);
    if (onScaleChosen)
        onScaleChosen (id);
}

void OrvelleProcessor::sendScaleAwarenessMidi (const juce::String& scaleId)
{
    const int root = rootFromScaleId (scaleId);
    const int code = scaleAwarenessCodeForClass (scaleClassIdFromScaleId (scaleId));
    queueScaleAwarenessNotes (root, code);
}

void OrvelleProcessor::queueScaleAwarenessNotes (int root, int code)
{
    const juce::ScopedLock lock (midiLock);
    if (juce::isPositiveAndBelow (root, 12))
        pendingMidi.addEvent (juce::MidiMessage::noteOn (1, root, (juce::uint8) 127), 0);
    if (juce::isPositiveAndBelow (code, 35))
        pendingMidi.addEvent (juce::MidiMessage::noteOn (2, code, (juce::uint8) 127), 0);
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvelleProcessor();
}
