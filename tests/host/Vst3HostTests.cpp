#include "HostedPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
 #include <windows.h>
#endif

namespace
{
// Runs one block with the given input and returns the MIDI put out.
juce::MidiBuffer runBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, juce::MidiBuffer midi = {})
{
    instance.processBlock (audio, midi);
    return midi;
}
} // namespace

TEST_F (HostedPlugin, ReportsItsIdentity)
{
    ASSERT_EQ (types.size(), 1);
    const auto& description = *types.getFirst();
    EXPECT_EQ (description.name, "Kestrune-Beta-1.1.4");
    EXPECT_EQ (description.manufacturerName, "Orvelle");
    EXPECT_EQ (description.version, "1.1.4");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

TEST_F (HostedPlugin, ExposesSixParametersWithDefaultTexts)
{
    ASSERT_FALSE (types.isEmpty());
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const std::pair<const char*, const char*> expected[] = {
        { "Scale Root", "C" }, { "Scale Class", "Diatonic" }, { "Next Chord", "Off" },
        { "Rnd Adjacent", "Off" }, { "Rnd Pivot", "Off" }, { "Sketchpad Node", "None" },
    };
    for (auto& [name, text] : expected)
    {
        auto* parameter = findParameter (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_EQ (parameter->getCurrentValueAsText(), text) << name;
    }
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
}

TEST_F (HostedPlugin, PassesAudioAndMidiThroughAndAnnouncesTheScale)
{
    ASSERT_FALSE (types.isEmpty());
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> audio (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            audio.setSample (ch, i, std::sin ((float) i * 0.05f + (float) ch));
    const juce::AudioBuffer<float> original (audio);

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 17);
    incoming.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 30);
    const auto first = runBlock (*instance, audio, incoming);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (audio.getSample (ch, i), original.getSample (ch, i));

    // Controllers travel through VST3 as parameter changes (JUCE's default), which arrive at
    // the start of the block; notes keep their position.
    std::vector<std::tuple<bool, int, int, int, int>> passed;
    for (const auto metadata : first)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            passed.emplace_back (true, message.getChannel(), message.getNoteNumber(), message.getVelocity(), metadata.samplePosition);
        else if (message.isController())
            passed.emplace_back (false, message.getChannel(), message.getControllerNumber(), message.getControllerValue(), 0);
    }
    std::sort (passed.begin(), passed.end());
    EXPECT_EQ (passed, (std::vector<std::tuple<bool, int, int, int, int>> { { false, 2, 7, 100, 0 }, { true, 3, 64, 90, 17 } }));
    EXPECT_EQ (first.getNumEvents(), 2);

    // The scale-awareness notes of the first block's scale change leave in the next block.
    const auto second = runBlock (*instance, audio);
    std::vector<std::tuple<int, int, int, int>> notes;
    for (const auto metadata : second)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            notes.emplace_back (message.getChannel(), message.getNoteNumber(), message.getVelocity(), metadata.samplePosition);
    }
    EXPECT_EQ (notes, (std::vector<std::tuple<int, int, int, int>> { { 1, 0, 127, 0 }, { 2, 0, 127, 0 } }));
    EXPECT_EQ (runBlock (*instance, audio).getNumEvents(), 0);
    instance->releaseResources();
}

TEST_F (HostedPlugin, StateRoundTripsThroughTheHost)
{
    ASSERT_FALSE (types.isEmpty());
    auto source = createInstance();
    ASSERT_NE (source, nullptr);
    findParameter (*source, "Scale Root")->setValueNotifyingHost (5.0f / 11.0f);
    findParameter (*source, "Scale Class")->setValueNotifyingHost (3.0f / 6.0f);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = createInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (findParameter (*restored, "Scale Root")->getCurrentValueAsText(), "F");
    EXPECT_EQ (findParameter (*restored, "Scale Class")->getCurrentValueAsText(), "Harmonic Minor");

    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (again, state);
}

namespace
{
// A host that unloads the module and loads it again, several times, while nothing of the
// module may keep running in between: every cycle loads, processes, and unloads it with
// JUCE's shutdown (which closes the module), then waits longer than any timer of a library
// the module could have pulled in would.
TEST (ModuleLifetime, UnloadsAndLoadsAgainUnderLoad)
{
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        {
            juce::ScopedJuceInitialiser_GUI initialiser;
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, bundlePath);
            ASSERT_EQ (found.size(), 1) << "cycle " << cycle;

            juce::String error;
            auto instance = format.createInstanceFromDescription (*found.getFirst(), 48000.0, 256, error);
            ASSERT_NE (instance, nullptr) << error;
            instance->prepareToPlay (48000.0, 256);

            juce::AudioBuffer<float> audio (2, 256);
            for (int block = 0; block < 200; ++block)
            {
                audio.clear();
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 0);
                instance->processBlock (audio, midi);
            }

            instance->releaseResources();
        }

        juce::Thread::sleep (300);
    }
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kestrune_host_test <path to Kestrune-Beta-1.1.4.vst3>\n");
        return 2;
    }
    bundlePath = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])).getFullPathName();

    // The plug-in's logs go to a scratch folder in the temporary folder, not the user's
    // desktop; it is removed again when the tests end.
#ifdef _WIN32
    const auto temporaryFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
#else
    const char* tmp = std::getenv ("TMPDIR");
    const juce::File temporaryFolder (tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
#endif
    // A name no other process picks at the same moment (under Wine the temporary folder is
    // the prefix's, shared by the host tests).
    scratchFolder = temporaryFolder.getChildFile ("kestrune-host-" + juce::Uuid().toString());
    const auto& scratch = scratchFolder;
    if (! scratch.getChildFile ("Desktop").createDirectory().wasOk())
    {
        std::fprintf (stderr, "kestrune_host_test: no scratch folder\n");
        return 2;
    }

    for (auto* name : { "USERPROFILE", "HOME", "TEMP" })
    {
#ifdef _WIN32
        SetEnvironmentVariableA (name, scratch.getFullPathName().toRawUTF8());
#else
        setenv (name, scratch.getFullPathName().toRawUTF8(), 1);
#endif
    }

    const int result = RUN_ALL_TESTS();
    scratch.deleteRecursively();
    return result;
}
