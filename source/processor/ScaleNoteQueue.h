#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestrune
{
// The scale-awareness notes waiting for the start of the next block: a fixed ring of
// three-byte messages. Any thread may add without locking or allocating; when the ring is
// full the oldest notes give way, so the latest ones are always kept, and a processor that
// never gets an audio block holds at most `capacity` notes. One thread at a time takes
// them out (the audio thread).
class ScaleNoteQueue
{
public:
    static constexpr int capacity = 256;

    void add (const juce::MidiMessage& message) noexcept;

    // Moves every waiting note, oldest first, into the buffer at sample position 0. A block
    // of zero samples has no position for them: they wait for the next block.
    void moveInto (juce::MidiBuffer& buffer, int numSamples) noexcept
    {
        if (numSamples > 0 && ! isEmpty())
            moveWaitingInto (buffer);
    }

    bool isEmpty() const noexcept
    {
        return taken.load (std::memory_order_relaxed) == written.load (std::memory_order_acquire);
    }

    // The waiting notes, oldest first, left in the queue (tests).
    std::vector<juce::MidiMessage> peek() const;

    // Notes that gave way to later ones.
    std::uint64_t overwrittenCount() const noexcept { return overwritten.load (std::memory_order_relaxed); }

private:
    void moveWaitingInto (juce::MidiBuffer& buffer) noexcept;

    // Each slot holds the number of the note written there (its position in the sequence
    // of all notes, plus one, in the upper half) and the message bytes (lower half).
    std::atomic<std::uint64_t> slots[capacity] {};
    std::atomic<std::uint64_t> written { 0 };
    std::atomic<std::uint64_t> taken { 0 };
    std::atomic<std::uint64_t> overwritten { 0 };

    template <typename Visitor>
    std::uint64_t visit (std::uint64_t from, Visitor&& visitor, std::uint64_t* lost) const noexcept;
};
} // namespace kestrune
