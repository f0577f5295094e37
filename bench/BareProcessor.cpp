// The yardstick for the block benchmark: a plug-in with Kestrune's settings and the same
// six parameters, whose audio block does nothing.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Builds the six-parameter layout; each parameter ID carries version hint 1, and the block
// benchmark finds "Scale Root" by that display name, so the names must stay as they are.
juce::AudioProcessorValueTreeState::ParameterLayout sameSixParameters()
{
    // Eleven choices: index 0 is "None", then "Node 1" through "Node 10".
    juce::StringArray nodes { "None" };
    for (int k = 1; k <= 10; ++k)
        nodes.add ("Node " + juce::String (k));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "scaleRoot", 1 }, "Scale Root",
        juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0));
    // Default index 1 selects "Diatonic".
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "scaleClass", 1 }, "Scale Class",
        juce::StringArray { "Acoustic", "Diatonic", "Harmonic Major", "Harmonic Minor", "Octatonic", "Hexatonic", "Whole Tone" },
        1));
    // Three toggles, all off by default.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "nextChord", 1 }, "Next Chord", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "rndAdjacent", 1 }, "Rnd Adjacent", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "rndPivot", 1 }, "Rnd Pivot", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "sketchpadNode", 1 }, "Sketchpad Node", nodes, 0));
    return layout;
}

class BareProcessor final : public juce::AudioProcessor
{
public:
    // Both stereo buses are enabled by default, and the parameter state gets no undo manager.
    BareProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "PARAMS", sameSixParameters())
    {
    }

    const juce::String getName() const override { return "Kestrune-Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves audio and MIDI untouched; the using declaration keeps the base class's
    // double-precision overload visible.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    // MIDI goes in and out, yet the plug-in reports itself as an effect rather than a MIDI effect.
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Saving and restoring state do nothing, so parameter values are not kept between sessions.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    // Only stereo in with stereo out is accepted.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    }

    // Built in the constructor from sameSixParameters(), which registers the parameters with this
    // processor.
    juce::AudioProcessorValueTreeState parameters;
};
} // namespace

// The JUCE plug-in wrapper calls this to create the processor and owns the returned instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new BareProcessor(); }
