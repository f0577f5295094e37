#include "processor/MidiDevices.h"

namespace kestrune
{
namespace
{
class SystemMidiOutputPort final : public MidiOutputPort
{
public:
    explicit SystemMidiOutputPort (std::unique_ptr<juce::MidiOutput> deviceToUse) : device (std::move (deviceToUse)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) override
    {
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemMidiOutputPort> (std::move (device));
        return nullptr;
    }
};
} // namespace

std::unique_ptr<MidiDevices> createSystemMidiDevices()
{
    return std::make_unique<SystemMidiDevices>();
}
} // namespace kestrune
