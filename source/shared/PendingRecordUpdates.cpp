/*
 * Each slot acts as a lock that is tried but never waited for: exchange(true, acquire) claims it
 * and store(false, release) gives it back, so holdsUpdate and update are touched only by the
 * thread holding the slot. add merges into the first free slot; take folds every free slot into
 * one update and empties it.
 */
#include "shared/PendingRecordUpdates.h"

namespace kestrune
{
bool PendingRecordUpdates::add (const SharedRecordUpdate& update) noexcept
{
    for (auto& slot : slots)
    {
        if (slot.inUse.exchange (true, std::memory_order_acquire))
            continue;
        if (slot.holdsUpdate)
            slot.update.merge (update);
        else
            slot.update = update;
        slot.holdsUpdate = true;
        slot.inUse.store (false, std::memory_order_release);
        return true;
    }
    return false;
}

bool PendingRecordUpdates::take (SharedRecordUpdate& merged, bool& complete) noexcept
{
    bool took = false;
    complete = true;
    for (auto& slot : slots)
    {
        if (slot.inUse.exchange (true, std::memory_order_acquire))
        {
            // A busy slot may still hold an update, so the caller must take again later.
            complete = false;
            continue;
        }
        if (slot.holdsUpdate)
        {
            if (took)
                merged.merge (slot.update);
            else
                merged = slot.update;
            took = true;
            slot.holdsUpdate = false;
        }
        slot.inUse.store (false, std::memory_order_release);
    }
    return took;
}
} // namespace kestrune
