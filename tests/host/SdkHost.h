#pragma once

// A small VST3 host on the SDK's interfaces alone (no JUCE in between), for the calls that
// hosts make differently: block sizes, event counts, view sizes and call orders.
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sdk_host
{
using namespace Steinberg;

// Set by main: the bundle under test.
inline std::filesystem::path bundle;

inline bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Host objects live as long as the test that made them: their reference counts are not kept.
#define SDK_HOST_OBJECT(Interface)                                                   \
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override       \
    {                                                                                \
        if (sdk_host::sameIid (iid, Interface::iid) || sdk_host::sameIid (iid, FUnknown::iid)) \
        {                                                                            \
            *object = this;                                                          \
            return kResultOk;                                                        \
        }                                                                            \
        *object = nullptr;                                                           \
        return kNoInterface;                                                         \
    }                                                                                \
    uint32 PLUGIN_API addRef() override { return 1; }                                \
    uint32 PLUGIN_API release() override { return 1; }

class HostApplication final : public Vst::IHostApplication
{
public:
    SDK_HOST_OBJECT (Vst::IHostApplication)

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Kestrune SDK host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

// Keeps every event it is given, however many.
class EventList final : public Vst::IEventList
{
public:
    SDK_HOST_OBJECT (Vst::IEventList)

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kInvalidArgument;
        e = events[(size_t) index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }

    void addNoteOn (int32 sampleOffset, int16 channel, int16 pitch, float velocity = 0.5f)
    {
        Vst::Event e {};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = sampleOffset;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        e.noteOn.noteId = -1;
        events.push_back (e);
    }

    std::vector<Vst::Event> events;
};

class ParameterQueue final : public Vst::IParamValueQueue
{
public:
    explicit ParameterQueue (Vst::ParamID idToUse) : id (idToUse) {}

    SDK_HOST_OBJECT (Vst::IParamValueQueue)

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kInvalidArgument;
        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public Vst::IParameterChanges
{
public:
    SDK_HOST_OBJECT (Vst::IParameterChanges)

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id)
                return &queues[(index = (int32) i)];
        index = (int32) queues.size();
        queues.emplace_back (id);
        return &queues.back();
    }

    std::vector<ParameterQueue> queues;
};

// One process call's data: stereo audio in and out of a given length, and the events and
// parameter changes each way.
struct Block
{
    explicit Block (int numSamples)
        : input (2, std::vector<float> ((size_t) numSamples)), output (2, std::vector<float> ((size_t) numSamples, 99.0f))
    {
    }

    std::vector<std::vector<float>> input, output;
    EventList inputEvents, outputEvents;
    ParameterChanges inputChanges, outputChanges;
};

// The module, loaded once for the whole program.
IPluginFactory* factory();

// One instance: component and controller made, initialised and connected as a host does.
class Instance
{
public:
    Instance();
    ~Instance();

    // Activates every bus, sets processing up for blocks of at most maxSamplesPerBlock and
    // starts it.
    void start (int maxSamplesPerBlock, double sampleRate = 48000.0);
    void stop();

    // One process call, made on a thread of its own.
    tresult process (Block& block);

    Vst::ParamID parameterId (const std::u16string& title);

    // The host's end of the instance: processing stopped, both halves disconnected,
    // terminated and released (the controller first). A view made before may still exist.
    void end();

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    HostApplication host;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool processing = false;
};
} // namespace sdk_host
