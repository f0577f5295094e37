#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace kestrune
{
// A momentary trigger ("Next Chord", "Rnd Adjacent", "Rnd Pivot"): a switch the host turns
// on and off. A host may do both between two blocks (as points within one block's changes,
// in a call that processes no audio, or while a block skips its steps), so the parameter
// counts its rising edges as they are set, on whichever thread sets it, and the block acts
// on the count rather than on the value it finds. Lock-free, no allocation.
class TriggerParameter : public juce::AudioParameterBool
{
public:
    TriggerParameter (const juce::ParameterID& parameterId, const juce::String& name);

    // Rising edges so far (wraps round).
    std::uint32_t risingEdges() const noexcept { return edges.load (std::memory_order_relaxed); }

private:
    void valueChanged (bool newValue) override;

    std::atomic<bool> on { false };
    std::atomic<std::uint32_t> edges { 0 };
};
} // namespace kestrune
