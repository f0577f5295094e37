/*
 * Draws the fallback message for a missing page view and chooses its wording, naming a missing
 * WebView2 runtime on Windows.
 */
#include "webview/ViewMessage.h"

#if JUCE_WINDOWS
 #include "webview/WebView2Runtime.h"
#endif

namespace kestrune::web
{
void drawViewMessage (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour (juce::Colours::black);
    g.fillRect (area);

    // The area is filled black even when the text is empty, so an empty message just blanks it.
    if (text.isEmpty())
        return;

    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText (text, area.reduced (20), juce::Justification::centred, true);
}

juce::String noViewMessage()
{
#if JUCE_WINDOWS
    // Only Windows checks for a known missing part; other platforms always get the general line.
    if (! webView2RuntimeInstalled())
        return "The page needs the Microsoft Edge WebView2 runtime, which is not installed.";
#endif
    return "The page view could not start.";
}
} // namespace kestrune::web
