// A host hands a VST3 component its parameter changes as queues of points in the block
// (IAudioProcessor::process), and may send them with a call that processes no audio (a
// flush: no samples, no buses). Every rising edge of the momentary "Next Chord" trigger must
// reach the plug-in once, however the host spreads the pulse over blocks and flushes.
// Counted from the diagnostic log, where each trigger writes one line.

#include "HostedPlugin.h"
#include "support/LogFileLines.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace Steinberg;

// Host objects on the test's stack: their reference counts are not kept.
#define HOST_OBJECT_REFCOUNT                          \
    uint32 PLUGIN_API addRef() override { return 1; } \
    uint32 PLUGIN_API release() override { return 1; }

// One parameter's points within one block.
class PointQueue final : public Vst::IParamValueQueue
{
public:
    PointQueue (Vst::ParamID idToUse, std::vector<std::pair<int32, double>> pointsToUse)
        : id (idToUse), points (std::move (pointsToUse)) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    HOST_OBJECT_REFCOUNT

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        sampleOffset = points[(std::size_t) index].first;
        value = points[(std::size_t) index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, double>> points;
};

// The changes of one call to process.
class BlockChanges final : public Vst::IParameterChanges
{
public:
    BlockChanges() = default;
    BlockChanges (Vst::ParamID id, std::vector<std::pair<int32, double>> points) { queues.emplace_back (id, std::move (points)); }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    HOST_OBJECT_REFCOUNT

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[(std::size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    std::vector<PointQueue> queues;
};

// Calls the component's process directly, as a host does: 256-sample stereo blocks, or a
// flush of parameters.
class DirectHost
{
public:
    explicit DirectHost (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                static_cast<Vst::IComponent*> (client.getIComponentPtr())->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
            }
            Vst::IAudioProcessor* processor = nullptr;
        } visitor;
        instance.getExtensions (visitor);
        processor = visitor.processor;

        for (auto* parameter : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            {
                if (parameter->getName (100) == "Next Chord")
                    nextChord = (Vst::ParamID) hosted->getParameterID().getLargeIntValue();
                if (parameter->getName (100) == "Scale Root")
                    scaleRoot = (Vst::ParamID) hosted->getParameterID().getLargeIntValue();
            }
    }

    ~DirectHost()
    {
        if (processor != nullptr)
            processor->release();
    }

    bool isReady() const { return processor != nullptr && nextChord != 0 && scaleRoot != 0; }

    void block (BlockChanges changes = {})
    {
        Vst::AudioBusBuffers input, output;
        input.numChannels = output.numChannels = 2;
        input.channelBuffers32 = inputChannels;
        output.channelBuffers32 = outputChannels;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        EXPECT_EQ (processor->process (data), kResultTrue);
    }

    void flush (BlockChanges changes)
    {
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.inputParameterChanges = &changes;
        EXPECT_EQ (processor->process (data), kResultTrue);
    }

    static constexpr int32 blockSize = 256;
    Vst::ParamID nextChord = 0, scaleRoot = 0;

private:
    Vst::IAudioProcessor* processor = nullptr;
    float left[2][blockSize] {}, right[2][blockSize] {};
    float* inputChannels[2] { left[0], right[0] };
    float* outputChannels[2] { left[1], right[1] };
};

// "Next Chord" triggers written to the diagnostic log from a byte position on. The log is
// written in the order the blocks raised its lines, so once a later scale change shows, the
// triggers before it are all there.
struct TriggerLines
{
    int countUpTo (const std::string& marker)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (;;)
        {
            int triggers = 0;
            for (const auto& line : kestrune::testing_support::readLogLines (logFile, from))
            {
                if (line.find (marker) != std::string::npos)
                    return triggers;
                if (line.find ("[C] triggerNextChord() called") != std::string::npos)
                    ++triggers;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    const juce::File logFile { scratchFolder.getChildFile ("Desktop").getChildFile ("kestrune-diag.log") };
    std::int64_t from = logFile.getSize();
};

using Pulse = std::function<void (DirectHost&)>;

struct PulseCase
{
    const char* name;
    int pulses;
    Pulse pulse;
    int expectedTriggers;
};
} // namespace

TEST_F (HostedPlugin, EveryRisingEdgeOfATriggerFiresItOnce)
{
    ASSERT_FALSE (types.isEmpty());

    const auto on = [] (DirectHost& host) { return BlockChanges (host.nextChord, { { 0, 1.0 } }); };
    const auto off = [] (DirectHost& host) { return BlockChanges (host.nextChord, { { 0, 0.0 } }); };
    const PulseCase cases[] = {
        { "on in one block, off in the next", 20, [&] (DirectHost& host) { host.block (on (host)); host.block (off (host)); }, 20 },
        { "on and off within one block", 20,
          [] (DirectHost& host) { host.block (BlockChanges (host.nextChord, { { 10, 1.0 }, { 100, 0.0 } })); }, 20 },
        { "on in a flush, off in the next block", 20, [&] (DirectHost& host) { host.flush (on (host)); host.block (off (host)); }, 20 },
        { "held over many blocks and sent again", 1,
          [&] (DirectHost& host)
          {
              host.block (on (host));
              for (int i = 0; i < 20; ++i)
                  host.block (i % 5 == 0 ? on (host) : BlockChanges());
              host.flush (on (host));
              host.block (off (host));
          },
          1 },
    };

    int sentinelRoot = 0;
    for (const auto& c : cases)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, DirectHost::blockSize);
        DirectHost host (*instance);
        ASSERT_TRUE (host.isReady());
        host.block(); // takes over the host's scale

        TriggerLines lines;
        for (int pulse = 0; pulse < c.pulses; ++pulse)
        {
            c.pulse (host);
            host.block();
        }

        // A scale change after the pulses marks the end of their lines.
        sentinelRoot = sentinelRoot % 11 + 1;
        host.block (BlockChanges (host.scaleRoot, { { 0, sentinelRoot / 11.0 } }));
        const auto triggers = lines.countUpTo ("SCALE CHANGE: oldRoot=0 newRoot=" + std::to_string (sentinelRoot) + " oldClass=");
        EXPECT_EQ (triggers, c.expectedTriggers) << c.name << " (" << c.pulses << " pulses)";
        std::printf ("[ measure ] %s: %d triggers of %d pulses\n", c.name, triggers, c.pulses);

        instance->releaseResources();
    }
}
