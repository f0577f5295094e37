#pragma once

#include "shared/SharedRecordUpdate.h"

#include <atomic>

namespace kestrune
{
// Shared-record updates from audio threads that the background writer has not written
// yet, merged as they arrive (the latest wins per field group) instead of queued one by
// one, so that no burst of them can fill a queue and lose the last. A few slots, each
// taken with one atomic exchange and never waited for: an audio thread that finds a slot
// in use (another audio thread, or the writer taking it) uses the next.
class PendingRecordUpdates
{
public:
    // Any thread, no allocation, lock or system call. False only when every slot was in
    // use at that moment.
    bool add (const SharedRecordUpdate& update) noexcept;

    // The writer: merges what the slots hold into `merged` and empties them; false when
    // they held nothing. `complete` is false when a slot was in use and must be taken later.
    bool take (SharedRecordUpdate& merged, bool& complete) noexcept;

private:
    struct Slot
    {
        std::atomic<bool> inUse { false };
        bool holdsUpdate = false; // these two only while inUse is ours
        SharedRecordUpdate update;
    };

    static constexpr int slotCount = 8;
    Slot slots[slotCount];
};
} // namespace kestrune
