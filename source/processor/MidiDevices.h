#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune
{
// The hardware MIDI outputs as the processor sees them. The system's are JUCE's MidiOutput;
// tests substitute a recorder, since build machines have no devices.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

// One set of devices, shared by every processor that uses it (the system's: one per
// process). Every call into the devices (listing, opening, sending, closing) holds one lock
// of the process: JUCE's ALSA client is a singleton of the process without a lock of its
// own, and two threads in it at once free it under each other. The list last asked for is
// kept, so that saving a state needs no call into the devices.
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    // Asks the devices now, and keeps the answer.
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices();

    // The list kept from the last time anyone asked; asks only when there is none yet.
    juce::Array<juce::MidiDeviceInfo> getKnownDevices();

    // Null when the device cannot be opened. The port sends and closes under the lock too.
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier);

protected:
    // The calls into the devices, each made with the lock held; a port's sends and its
    // destructor are too.
    virtual juce::Array<juce::MidiDeviceInfo> listDevices() = 0;
    virtual std::unique_ptr<MidiOutputPort> openListedDevice (const juce::String& identifier) = 0;

private:
    std::mutex knownLock;
    std::optional<juce::Array<juce::MidiDeviceInfo>> known;
};

// The system's devices: the same object for every caller of the process.
std::shared_ptr<MidiDevices> createSystemMidiDevices();
} // namespace kestrune
