#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Plain black window of the editor's size, shown until the web view editor exists.
class PlaceholderEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlaceholderEditor (juce::AudioProcessor& processor);
    void paint (juce::Graphics& g) override;
};
