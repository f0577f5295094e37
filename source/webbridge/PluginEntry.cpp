#include "processor/MidiDevices.h"
#include "processor/OrvelleProcessor.h"
#include "webbridge/OrvelleEditor.h"

// The plug-in as the VST3 module and the standalone program make it: the system's MIDI
// devices and the page's editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kestrune::OrvelleProcessor (kestrune::createSystemMidiDevices(), kestrune::createOrvelleEditor);
}
