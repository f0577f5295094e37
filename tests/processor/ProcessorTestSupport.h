#pragma once

#include "support/DiagLogCapture.h"
#include "RecordingMidiDevices.h"
#include "processor/HostParameters.h"
#include "processor/OrvelleProcessor.h"

#include <memory>

using namespace kestrune;

// A processor on recording MIDI devices, with helpers to drive it like a host.
struct ProcessorOnRecordingMidi
{
    ProcessorOnRecordingMidi() : midi (std::make_shared<RecordingMidi>()) {}

    OrvelleProcessor& make()
    {
        processor = std::make_unique<OrvelleProcessor> (midi->makeDevices());
        return *processor;
    }

    // With device "A" ("Synth") open and these MIDI routes set.
    OrvelleProcessor& makeWithOpenSynth (const juce::String& routesJson)
    {
        midi->addDevice ("A", "Synth");
        make();
        processor->openMidiOutput ("A");
        processor->setMidiOutputsSettings (routesJson);
        return *processor;
    }

    std::shared_ptr<RecordingMidi> midi;
    std::unique_ptr<OrvelleProcessor> processor;
};

// A saved state of that many integer properties, written in juce::ValueTree's stream layout
// directly, without building the tree.
inline juce::MemoryBlock stateWithProperties (int count)
{
    juce::MemoryOutputStream stream;
    stream.writeString ("OrvelleState");
    stream.writeCompressedInt (count);
    for (int i = 0; i < count; ++i)
    {
        stream.writeString ("p" + juce::String (i));
        juce::var (i).writeToStream (stream);
    }
    stream.writeCompressedInt (0); // no children
    return stream.getMemoryBlock();
}

inline juce::MidiBuffer runBlock (OrvelleProcessor& processor, int numSamples = 32)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midiMessages;
    processor.processBlock (buffer, midiMessages);
    return midiMessages;
}

// Moves a parameter as a host would, without notification.
inline void setChoiceIndex (OrvelleProcessor& processor, const char* id, int index)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValue (parameter->convertTo0to1 ((float) index));
}

inline int choiceIndex (OrvelleProcessor& processor, const char* id)
{
    return dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id))->getIndex();
}

inline void setTrigger (OrvelleProcessor& processor, const char* id, bool on)
{
    processor.parameters.getParameter (id)->setValue (on ? 1.0f : 0.0f);
}

using MidiBytes = std::vector<juce::uint8>;
