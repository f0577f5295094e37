// Drives a VST3 plug-in's audio block the way a host does, for counting with callgrind and
// strace (see run-block-bench.sh): 48 kHz, 512-sample stereo blocks.
//
//   kestrune_block_bench <bundle> <warm-up blocks> <measured blocks>
//
// Two phases follow the warm-up: "steady" (no parameter moves) and "automation" ("Scale
// Root" moved every 100th block). Under callgrind each phase is one dump named after it;
// on standard error each phase is framed by "@@bench <phase> begin/end" lines written by
// the block thread, so a system-call trace can be cut to the phases.
#include <juce_audio_processors/juce_audio_processors.h>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
void mark (const char* phase, const char* edge)
{
    char text[64];
    const int length = std::snprintf (text, sizeof (text), "@@bench %s %s\n", phase, edge);
    [[maybe_unused]] auto written = ::write (STDERR_FILENO, text, (size_t) length);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <bundle> <warm-up blocks> <measured blocks>\n", argv[0]);
        return 2;
    }
    const int warmUp = std::atoi (argv[2]);
    const int measured = std::atoi (argv[3]);

    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, argv[1]);
    if (types.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", argv[1]);
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load: %s\n", error.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioProcessorParameter* scaleRoot = nullptr;
    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Scale Root")
            scaleRoot = parameter;

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto runBlocks = [&] (int count, bool automate)
    {
        for (int i = 0; i < count; ++i)
        {
            if (automate && scaleRoot != nullptr && i % 100 == 99)
                scaleRoot->setValueNotifyingHost ((float) ((i / 100) % 12) / 11.0f);
            audio.clear();
            midi.clear();
            plugin->processBlock (audio, midi);
        }
    };

    runBlocks (warmUp, false);
    for (const bool automate : { false, true })
    {
        const char* phase = automate ? "automation" : "steady";
        CALLGRIND_ZERO_STATS;
        mark (phase, "begin");
        runBlocks (measured, automate);
        mark (phase, "end");
        CALLGRIND_DUMP_STATS_AT (phase);
    }

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
