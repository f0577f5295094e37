#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

// The bundle under test and the scratch folder that stands in for the user's profile and
// temporary folder (the plug-in's logs go there); main sets both.
inline juce::String bundlePath;
inline juce::File scratchFolder;

// Loads the bundle once per test suite (of this fixture or one derived from it), with
// JUCE's VST3 host.
struct HostedPlugin : testing::Test
{
    static void SetUpTestSuite()
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        types.clear();
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (types, bundlePath);
    }

    static void TearDownTestSuite() { initialiser.reset(); }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    static inline juce::OwnedArray<juce::PluginDescription> types;
};
