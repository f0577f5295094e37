#include "processor/AudioThreadRelease.h"

#include "shared/BackgroundWriter.h"

#include <new>

namespace kestrune
{
namespace
{
void releaseText (void*, const void* payload, std::size_t)
{
    // The payload is the moved-out text, relocated byte for byte (a juce::String is one
    // pointer to shared, counted storage).
    auto* text = static_cast<juce::String*> (const_cast<void*> (payload));
    text->~String();
}
} // namespace

void assignText (juce::String& target, const juce::String& value)
{
    if (! BackgroundWriter::isAudioThread())
    {
        target = value;
        return;
    }

    alignas (juce::String) unsigned char storage[sizeof (juce::String)];
    auto* old = new (storage) juce::String (std::move (target));
    target = value;
    if (! BackgroundWriter::run (releaseText, nullptr, storage, sizeof (storage), BackgroundWriter::JobKind::line))
        old->~String(); // queue full: let go here rather than keep it forever
}
} // namespace kestrune
