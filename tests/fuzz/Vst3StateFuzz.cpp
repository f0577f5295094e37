// libFuzzer target: every input is the bytes of a saved state as a host keeps them, handed to
// a component of the built VST3 module through IComponent::setState, so they pass JUCE's
// wrapper (which takes its private data off their end) before the processor. A save follows. Built with AddressSanitizer and UndefinedBehaviorSanitizer, which judge each run,
// like the module it loads.

#include "support/Vst3MemoryStream.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace Steinberg::Vst
{
DEF_CLASS_IID (IComponent)
} // namespace Steinberg::Vst

using namespace Steinberg;

namespace
{
void fail (const char* what)
{
    std::fprintf (stderr, "vst3_state_fuzz: %s\n", what);
    std::abort();
}

// One component of the module of this build, made once for the whole run: making one takes
// far longer than a restore, and a host, too, restores states into a component it keeps.
Vst::IComponent& component()
{
    static Vst::IComponent* const made = []
    {
        void* handle = dlopen (KESTRUNE_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            fail (dlerror());

        using ModuleEntry = bool (*) (void*);
        using GetFactory = IPluginFactory* (PLUGIN_API*) ();
        auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        IPluginFactory* factory = nullptr;
        if (entry == nullptr || getFactory == nullptr || ! entry (handle) || (factory = getFactory()) == nullptr)
            fail ("no VST3 entry points");

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            void* object = nullptr;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                && factory->createInstance (info.cid, Vst::IComponent::iid, &object) == kResultOk)
            {
                auto* audioComponent = static_cast<Vst::IComponent*> (object);
                audioComponent->initialize (nullptr);
                return audioComponent;
            }
        }
        fail ("no audio component");
        return static_cast<Vst::IComponent*> (nullptr);
    }();
    return *made;
}

// The plug-in logs into the profile and temporary folders: a folder of this run stands in
// for them, and is removed at a normal exit.
std::string scratchFolder;

void removeScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (scratchFolder, ignored);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto base = std::filesystem::temp_directory_path() / "kestrune-vst3-fuzz-XXXXXX";
    std::string pattern = base.string();
    if (mkdtemp (pattern.data()) == nullptr)
        fail ("no scratch folder");
    scratchFolder = pattern;
    std::filesystem::create_directory (scratchFolder + "/Desktop");
    for (const char* name : { "USERPROFILE", "HOME", "TEMP" })
        setenv (name, scratchFolder.c_str(), 1);
    std::atexit (removeScratchFolder);

    component();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    kestrune::testing_support::Vst3MemoryStream kept (data, size);
    component().setState (&kept);

    kestrune::testing_support::Vst3MemoryStream saved;
    component().getState (&saved);
    return 0;
}
