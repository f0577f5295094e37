#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kestrune
{
// Carries the processor's notifications from the audio thread to the message thread.
// push() neither allocates nor waits: it copies into a preallocated slot (a juce::String
// copy only takes a reference). drain() moves the texts out again, so a slot never holds
// the last reference to a text when the audio thread overwrites it.
// One pusher at a time (the processor raises notifications under its state lock), one
// drainer (the message thread).
class NotificationHandOver
{
public:
    enum class Kind
    {
        nextChordTriggered,
        scaleChosen,
        sketchpadNodeChosen
    };

    struct Notification
    {
        Kind kind = Kind::nextChordTriggered;
        int index = 0;
        juce::String text;
    };

    static constexpr int capacity = 64;

    // False when every slot is taken; the notification is then dropped.
    bool push (Kind kind, int index, const juce::String& text) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 != 1)
            return false;

        auto& slot = slots[(size_t) scope.startIndex1];
        slot.kind = kind;
        slot.index = index;
        slot.text = text;
        return true;
    }

    template <typename Deliver>
    void drain (Deliver&& deliver)
    {
        for (int ready = fifo.getNumReady(); ready > 0; --ready)
        {
            Notification notification;
            {
                const auto scope = fifo.read (1);
                auto& slot = slots[(size_t) scope.startIndex1];
                notification.kind = slot.kind;
                notification.index = slot.index;
                notification.text = std::move (slot.text);
            }
            deliver (notification);
        }
    }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<Notification, capacity> slots;
};
} // namespace kestrune
