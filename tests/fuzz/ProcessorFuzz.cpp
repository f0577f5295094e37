// libFuzzer target: every input is a short script of calls into a fresh processor, each
// call one of the entry points that take outside data (saved state, the page's JSON
// texts, a node id), followed by audio blocks and a save. Built with AddressSanitizer
// and UndefinedBehaviorSanitizer, which judge each run.
//
// Input: records of [operation byte][length, 2 bytes little-endian][that many bytes].

#include "processor/RecordingMidiDevices.h"
#include "support/TestEnvironment.h"
#include "processor/HostParameters.h"
#include "processor/OrvelleProcessor.h"
#include "shared/StrictJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace kestrune;

namespace
{
// Page texts reach the processor one character per byte; saved texts come as UTF-8.
juce::String textOf (const std::uint8_t* data, size_t size, bool asPageText)
{
    if (asPageText)
    {
        const std::string bytes (reinterpret_cast<const char*> (data), size);
        return juce::String (bytes.c_str());
    }
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

// What the JSON writer makes of a value the reader took, the reader takes back.
void checkJsonRoundTrip (const juce::String& text)
{
    const auto value = parseJson (text);
    if (value.isVoid())
        return;
    const auto written = writeJson (value);
    const auto reread = readStrictJson (std::string_view (written.toRawUTF8(), written.getNumBytesAsUTF8()));
    if (! reread.ok())
        std::abort();
}

void runBlockWithParameters (OrvelleProcessor& processor, const std::uint8_t* data, size_t size)
{
    const char* ids[] = { ParameterIds::scaleRoot, ParameterIds::scaleClass, ParameterIds::nextChord,
                          ParameterIds::rndAdjacent, ParameterIds::rndPivot, ParameterIds::sketchpadNode };
    for (size_t i = 0; i < size && i < std::size (ids); ++i)
        processor.parameters.getParameter (ids[i])->setValue ((float) data[i] / 255.0f);

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

void apply (OrvelleProcessor& processor, std::uint8_t operation, const std::uint8_t* data, size_t size)
{
    const bool asPageText = (operation & 0x80) == 0;
    const auto text = [&] { return textOf (data, size, asPageText); };

    if (const auto kind = operation % 10; kind >= 1 && kind <= 5)
        checkJsonRoundTrip (text());

    switch (operation % 10)
    {
        case 0: processor.setStateInformation (data, (int) size); break;
        case 1: processor.setAvailableChords (text()); break;
        case 2: processor.setMidiOutputsSettings (text()); break;
        case 3: processor.setSketchpadNodes (text()); break;
        case 4: processor.setAvailableScales (text()); break;
        case 5: processor.setAvailablePivotModulations (text()); break;
        case 6: processor.selectSketchpadNodeById (text()); break;
        case 7: processor.setCurrentChord (text(), size > 0 ? (int) data[0] - 128 : 0, (PitchClassMask) (size * 977), { 60, (int) size });
                break;
        case 8: runBlockWithParameters (processor, data, size); break;
        default:
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto midi = []
    {
        auto devices = std::make_shared<RecordingMidi>();
        devices->addDevice ("A", "Synth A");
        devices->addDevice ("B", "Synth B");
        return devices;
    }();

    OrvelleProcessor processor (midi->makeDevices());
    processor.openMidiOutput ("A");

    for (size_t position = 0; position + 3 <= size;)
    {
        const auto operation = data[position];
        const size_t length = std::min<size_t> ((size_t) data[position + 1] | ((size_t) data[position + 2] << 8), size - position - 3);
        apply (processor, operation, data + position + 3, length);
        position += 3 + length;
    }

    runBlockWithParameters (processor, nullptr, 0);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    midi->clearSends();
    return 0;
}
