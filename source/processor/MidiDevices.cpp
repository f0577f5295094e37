/*
 * Runs every MIDI device call of the process under one mutex. Listing and opening take it in
 * MidiDevices, and each opened port is wrapped so that its sends and its closing take it too. The
 * last device list is kept under a second lock, which is only ever taken inside the device lock or
 * on its own. The system's devices wrap juce::MidiOutput and are one object shared by every
 * caller.
 */
#include "processor/MidiDevices.h"

namespace kestrune
{
namespace
{
// Held around every call into MIDI devices, whichever processor, editor or thread makes it.
std::mutex& deviceCallLock()
{
    static std::mutex lock;
    return lock;
}

// A port whose sends and closing hold the device lock.
class LockedMidiOutputPort final : public MidiOutputPort
{
public:
    explicit LockedMidiOutputPort (std::unique_ptr<MidiOutputPort> portToUse) : port (std::move (portToUse)) {}

    ~LockedMidiOutputPort() override
    {
        const std::lock_guard<std::mutex> lock (deviceCallLock());
        // Resetting here closes the inner port under the lock; left to the member's destruction,
        // it would close after the guard was released.
        port.reset();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> lock (deviceCallLock());
        port->sendMessageNow (message);
    }

private:
    std::unique_ptr<MidiOutputPort> port;
};

class SystemMidiOutputPort final : public MidiOutputPort
{
public:
    explicit SystemMidiOutputPort (std::unique_ptr<juce::MidiOutput> deviceToUse) : device (std::move (deviceToUse)) {}
    // No lock of its own: openDevice always hands this port out wrapped in a LockedMidiOutputPort.
    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemMidiDevices final : public MidiDevices
{
protected:
    juce::Array<juce::MidiDeviceInfo> listDevices() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openListedDevice (const juce::String& identifier) override
    {
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemMidiOutputPort> (std::move (device));
        return nullptr;
    }
};
} // namespace

juce::Array<juce::MidiDeviceInfo> MidiDevices::getAvailableDevices()
{
    const std::lock_guard<std::mutex> lock (deviceCallLock());
    auto devices = listDevices();

    // Kept while the device lock is still held, so that an older list never replaces a newer one.
    const std::lock_guard<std::mutex> keep (knownLock);
    known = devices;
    return devices;
}

juce::Array<juce::MidiDeviceInfo> MidiDevices::getKnownDevices()
{
    {
        // knownLock is released before asking the devices, so it is never held while the device
        // lock is taken, which keeps the lock order the same everywhere.
        const std::lock_guard<std::mutex> keep (knownLock);
        if (known.has_value())
            return *known;
    }

    return getAvailableDevices();
}

std::unique_ptr<MidiOutputPort> MidiDevices::openDevice (const juce::String& identifier)
{
    std::unique_ptr<MidiOutputPort> port;
    {
        const std::lock_guard<std::mutex> lock (deviceCallLock());
        // Opened under the lock and wrapped after it; the wrapper takes the lock again for each
        // send and when it closes.
        port = openListedDevice (identifier);
    }

    if (port == nullptr)
        return nullptr;

    return std::make_unique<LockedMidiOutputPort> (std::move (port));
}

std::shared_ptr<MidiDevices> createSystemMidiDevices()
{
    // Made once at the first call and then shared, so all callers use one list and one lock.
    static const auto devices = std::make_shared<SystemMidiDevices>();
    return devices;
}
} // namespace kestrune
