#include "processor/ScaleNoteQueue.h"

namespace kestrune
{
namespace
{
constexpr std::uint64_t tagOf (std::uint64_t index) { return (index & 0xffffffffu) + 1; }

// Positive when tag a is later than tag b (tags count up and may wrap).
constexpr std::int32_t compareTags (std::uint64_t a, std::uint64_t b) { return (std::int32_t) (std::uint32_t) (a - b); }
} // namespace

void ScaleNoteQueue::add (const juce::MidiMessage& message) noexcept
{
    const auto* bytes = message.getRawData();
    const std::uint64_t packed = (std::uint64_t) bytes[0] | ((std::uint64_t) bytes[1] << 8) | ((std::uint64_t) bytes[2] << 16);

    const auto index = written.fetch_add (1, std::memory_order_relaxed);
    const auto mine = (tagOf (index) << 32) | packed;
    auto& slot = slots[index % capacity];

    // A writer delayed by a full round must not overwrite a later note.
    auto current = slot.load (std::memory_order_relaxed);
    while (compareTags (current >> 32, tagOf (index)) < 0 || (current >> 32) == 0)
        if (slot.compare_exchange_weak (current, mine, std::memory_order_release, std::memory_order_relaxed))
            return;
}

template <typename Visitor>
std::uint64_t ScaleNoteQueue::visit (std::uint64_t from, Visitor&& visitor, std::uint64_t* lost) const noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    std::uint64_t skipped = 0;
    if (end - from > (std::uint64_t) capacity)
    {
        skipped = end - from - capacity; // the older ones were overwritten
        from = end - capacity;
    }

    auto index = from;
    for (; index < end; ++index)
    {
        const auto value = slots[index % capacity].load (std::memory_order_acquire);
        const auto difference = compareTags (value >> 32, tagOf (index));
        if (difference < 0 || (value >> 32) == 0)
            break; // claimed but not yet written: taken next time
        if (difference == 0)
            visitor (value);
        else
            ++skipped; // overwritten by a newer note, which comes in its own turn
    }

    if (lost != nullptr)
        *lost = skipped;
    return index;
}

void ScaleNoteQueue::moveWaitingInto (juce::MidiBuffer& buffer) noexcept
{
    std::uint64_t lost = 0;
    const auto next = visit (taken.load (std::memory_order_relaxed), [&] (std::uint64_t value)
    {
        const juce::uint8 bytes[3] = { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16) };
        buffer.addEvent (bytes, 3, 0);
    }, &lost);
    taken.store (next, std::memory_order_relaxed);
    if (lost > 0)
        overwritten.fetch_add (lost, std::memory_order_relaxed);
}

std::vector<juce::MidiMessage> ScaleNoteQueue::peek() const
{
    std::vector<juce::MidiMessage> messages;
    visit (taken.load (std::memory_order_relaxed), [&] (std::uint64_t value)
    {
        messages.emplace_back ((int) (value & 0xff), (int) ((value >> 8) & 0xff), (int) ((value >> 16) & 0xff));
    }, nullptr);
    return messages;
}
} // namespace kestrune
