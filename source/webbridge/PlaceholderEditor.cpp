/*
 * An opaque, non-resizable editor of fixed size that paints only black, shown until the web view
 * editor exists.
 */
#include "webbridge/PlaceholderEditor.h"

PlaceholderEditor::PlaceholderEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setOpaque (true);
    setResizable (false, false);
    setSize (1296, 810);
}

void PlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
