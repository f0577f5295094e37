// The interface ids are defined here, once for the program.
#define INIT_CLASS_IID
#include "SdkHost.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>
#include <thread>

namespace sdk_host
{
namespace fs = std::filesystem;

// The module is opened and its factory fetched once, on the first call, in a function-local static
// whose initialisation runs only once. Later calls get the same pointer, including nullptr after a
// failure, so a failed load is not retried.
IPluginFactory* factory()
{
    static IPluginFactory* const loaded = []() -> IPluginFactory*
    {
        // main must set bundle before the first call. The path follows the bundle's
        // Contents/x86_64-linux layout and the bundle's name without its extension.
        const auto module = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
        auto* handle = dlopen (module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }

        using ModuleEntry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*)();
        // ModuleEntry may be absent. If it is present and returns false, the factory is not
        // fetched.
        if (auto* entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry")); entry != nullptr && ! entry (handle))
            return nullptr;
        auto* getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        return getFactory != nullptr ? getFactory() : nullptr;
    }();
    return loaded;
}

// Every failure throws, so a test constructing an Instance fails on the exception and never works
// with null interfaces. The connection points are optional and are connected only when both sides
// have one.
Instance::Instance()
{
    auto* pluginFactory = factory();
    if (pluginFactory == nullptr)
        throw std::runtime_error ("the module does not load");

    // The first audio-effect class wins; the loop stops once a component exists.
    for (int32 i = 0; i < pluginFactory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        pluginFactory->getClassInfo (i, &info);
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            pluginFactory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }
    if (component == nullptr || component->initialize (&host) != kResultOk)
        throw std::runtime_error ("no component");
    // The processor is the component object itself, reached through queryInterface. It is checked
    // below together with the controller.
    component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

    TUID controllerId;
    component->getControllerClassId (controllerId);
    pluginFactory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
    if (processor == nullptr || controller == nullptr || controller->initialize (&host) != kResultOk)
        throw std::runtime_error ("no processor or controller");

    component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

Instance::~Instance()
{
    end();
}

// Every audio and event bus in both directions is activated before setupProcessing and setActive.
// An ASSERT here returns from start only, so the caller's test goes on, with processing still
// false.
void Instance::start (int maxSamplesPerBlock, double sampleRate)
{
    for (auto type : { Vst::kAudio, Vst::kEvent })
        for (auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 bus = 0; bus < component->getBusCount (type, direction); ++bus)
                component->activateBus (type, direction, bus, true);

    // Aggregate order is process mode, sample size, maximum block length, then sample rate.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, sampleRate };
    ASSERT_EQ (processor->setupProcessing (setup), kResultTrue);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);
    processing = true;
}

// Returns at once unless start got through, so end can call this on an instance that was never
// started.
void Instance::stop()
{
    if (! processing)
        return;
    processor->setProcessing (false);
    component->setActive (false);
    processing = false;
}

tresult Instance::process (Block& block)
{
    // The first input channel gives the sample count. Two channels in and two out are passed, on
    // one bus each way.
    const auto numSamples = (int32) block.input[0].size();
    float* inputs[2] = { block.input[0].data(), block.input[1].data() };
    float* outputs[2] = { block.output[0].data(), block.output[1].data() };

    Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    // The block's change and event lists are passed by address, so whatever the plug-in writes to
    // the output ones stays in the block for the caller.
    data.inputParameterChanges = &block.inputChanges;
    data.outputParameterChanges = &block.outputChanges;
    data.inputEvents = &block.inputEvents;
    data.outputEvents = &block.outputEvents;

    // On a thread of its own, as hosts call process, apart from the thread that set up.
    tresult result = kInternalError;
    // Joined before returning, because data and result live on this stack.
    std::thread audioThread ([&] { result = processor->process (data); });
    audioThread.join();
    return result;
}

Vst::ParamID Instance::parameterId (const std::u16string& title)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        // ParameterInfo's title is zero-terminated, so the whole title is compared, not a prefix.
        if (std::u16string (reinterpret_cast<const char16_t*> (info.title)) == title)
            return info.id;
    }
    // Records the failure and returns kNoParamId, so the test goes on and fails where the id is
    // used.
    ADD_FAILURE() << "no such parameter";
    return Vst::kNoParamId;
}

// A null component marks an ended instance, so the destructor after an explicit end does nothing.
// Processing stops first, then the connections are undone, and the controller is terminated and
// released before the component.
void Instance::end()
{
    if (component == nullptr)
        return;

    stop();
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
    }
    controller->terminate();
    controller->release();
    processor->release();
    component->terminate();
    component->release();
    component = nullptr;
    processor = nullptr;
    controller = nullptr;
}
} // namespace sdk_host

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <bundle>\n", argv[0]);
        return 2;
    }
    sdk_host::bundle = std::filesystem::canonical (argv[1]);

    // The plug-in's logs go to a folder of the test's own.
    const char* tmp = std::getenv ("TMPDIR");
    // The scratch folder is made under TMPDIR, or under /tmp when TMPDIR is unset or empty.
    auto pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kestrune-sdk-host-XXXXXX";
    // mkdtemp replaces the X's in place; the string's buffer is writable through data() since
    // C++17.
    const sdk_host::fs::path scratch = mkdtemp (pattern.data());
    sdk_host::fs::create_directories (scratch / "Desktop");
    // Set before RUN_ALL_TESTS and so before the module is first loaded, so the plug-in's logs go
    // into the scratch folder.
    setenv ("HOME", scratch.c_str(), 1);
    setenv ("TMPDIR", scratch.c_str(), 1);

    const int result = RUN_ALL_TESTS();
    // Removed only after every test has finished.
    sdk_host::fs::remove_all (scratch);
    return result;
}
