#pragma once

#include "processor/MidiDevices.h"
#include "shared/BackgroundWriter.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace kestrune;

// A stand-in for the machine's MIDI outputs: tests list devices, decide which ones open,
// and read back every message in the order it reached a device. It counts the listings
// and notes whether two calls into it (list, open, send, close) ever overlapped.
// Thread-safe. Every processor made from one RecordingMidi shares one MidiDevices, as
// every processor of a process shares the system's.
//
//     auto midi = std::make_shared<RecordingMidi>();
//     midi->addDevice ("id-A", "Synth A");
//     OrvelleProcessor processor (midi->makeDevices());
//     ... midi->messagesTo ("id-A") ...
class RecordingMidi : public std::enable_shared_from_this<RecordingMidi>
{
public:
    using Bytes = std::vector<juce::uint8>;

    struct Send
    {
        juce::String identifier;
        Bytes bytes;
        std::chrono::steady_clock::time_point at; // when it reached the device
    };

    void addDevice (const juce::String& identifier, const juce::String& name, bool opens = true)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        devices.add ({ name, identifier });
        if (! opens)
            unopenable.insert (identifier);
    }

    void removeAllDevices()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        devices.clear();
    }

    void setOpens (const juce::String& identifier, bool opens)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (opens)
            unopenable.erase (identifier);
        else
            unopenable.insert (identifier);
    }

    // Sends still queued by an audio block are delivered first.
    std::vector<Send> sends() const
    {
        BackgroundWriter::flush();
        const std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    // What reached the devices so far, without waiting for sends still queued (for timing them).
    std::vector<Send> sendsSoFar() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return log;
    }

    std::vector<Bytes> messagesTo (const juce::String& identifier) const
    {
        std::vector<Bytes> result;
        for (auto& send : sends())
            if (send.identifier == identifier)
                result.push_back (send.bytes);
        return result;
    }

    int openAttempts (const juce::String& identifier) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = attempts.find (identifier);
        return found == attempts.end() ? 0 : found->second;
    }

    void clearSends()
    {
        BackgroundWriter::flush();
        const std::lock_guard<std::mutex> lock (mutex);
        log.clear();
    }

    std::shared_ptr<MidiDevices> makeDevices()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto made = devicesMade.lock();
        if (made == nullptr)
        {
            made = std::make_shared<Devices> (shared_from_this());
            devicesMade = made;
        }
        return made;
    }

    int listings() const { return listingCount.load(); }

    // The most calls that were inside this stand-in at one time.
    int mostCallsAtOnce() const { return mostAtOnce.load(); }

    // Calls linger a little, so that calls that are not kept apart overlap.
    void setCallsLinger (bool linger) { lingering = linger; }

private:
    // Marks one call into the devices for its lifetime.
    class Call
    {
    public:
        explicit Call (RecordingMidi& ownerToUse) : owner (ownerToUse)
        {
            const int now = ++owner.callsInside;
            for (int seen = owner.mostAtOnce.load(); now > seen && ! owner.mostAtOnce.compare_exchange_weak (seen, now);)
            {
            }
            if (owner.lingering.load())
                for (int i = 0; i < 200; ++i)
                    std::this_thread::yield();
        }
        ~Call() { --owner.callsInside; }

    private:
        RecordingMidi& owner;
    };

    class Port final : public MidiOutputPort
    {
    public:
        Port (std::shared_ptr<RecordingMidi> ownerToUse, juce::String identifierToUse)
            : owner (std::move (ownerToUse)), identifier (std::move (identifierToUse)) {}

        ~Port() override { const Call call (*owner); }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const Call call (*owner);
            const auto at = std::chrono::steady_clock::now();
            const auto* data = message.getRawData();
            const std::lock_guard<std::mutex> lock (owner->mutex);
            owner->log.push_back ({ identifier, Bytes (data, data + message.getRawDataSize()), at });
        }

    private:
        std::shared_ptr<RecordingMidi> owner;
        juce::String identifier;
    };

    class Devices final : public MidiDevices
    {
    public:
        explicit Devices (std::shared_ptr<RecordingMidi> ownerToUse) : owner (std::move (ownerToUse)) {}

    protected:
        juce::Array<juce::MidiDeviceInfo> listDevices() override
        {
            const Call call (*owner);
            ++owner->listingCount;
            const std::lock_guard<std::mutex> lock (owner->mutex);
            return owner->devices;
        }

        std::unique_ptr<MidiOutputPort> openListedDevice (const juce::String& identifier) override
        {
            const Call call (*owner);
            const std::lock_guard<std::mutex> lock (owner->mutex);
            ++owner->attempts[identifier];
            bool present = false;
            for (auto& device : owner->devices)
                present = present || device.identifier == identifier;
            if (! present || owner->unopenable.count (identifier) != 0)
                return nullptr;
            return std::make_unique<Port> (owner, identifier);
        }

    private:
        std::shared_ptr<RecordingMidi> owner;
    };

    mutable std::mutex mutex;
    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> unopenable;
    std::map<juce::String, int> attempts;
    std::vector<Send> log;
    std::weak_ptr<Devices> devicesMade;
    std::atomic<int> listingCount { 0 };
    std::atomic<int> callsInside { 0 };
    std::atomic<int> mostAtOnce { 0 };
    std::atomic<bool> lingering { false };
};
