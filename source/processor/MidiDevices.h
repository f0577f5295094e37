#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace kestrune
{
// The hardware MIDI outputs as the processor sees them. The default implementation is
// JUCE's MidiOutput; tests substitute a recorder, since build machines have no devices.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

class MidiDevices
{
public:
    virtual ~MidiDevices() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) = 0;
};

std::unique_ptr<MidiDevices> createSystemMidiDevices();
} // namespace kestrune
