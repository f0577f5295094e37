#include "webbridge/BuildInfo.h"

juce::String buildBadgeText()
{
    return "v" JucePlugin_VersionString " | " __DATE__ " " __TIME__;
}
