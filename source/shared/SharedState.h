#pragma once

#include "platform/SharedMemory.h"
#include "shared/PendingRecordUpdates.h"
#include "shared/SharedRecordUpdate.h"
#include "shared/SharedScaleData.h"

#include <atomic>

#include <cstdint>

namespace kestrune
{
// Publishes scale, chord and tempo to other processes through the named shared memory
// "OrvelleSharedState" (sharedRecordName()). One per process, opened on first use (the
// processor's constructor) and released at exit. The record lasts while a process uses it:
// the first user sets it up (version 0, tempo 120), the last one's release removes it.
//
// Readers see whole updates: `version` works as a sequence lock. An update first makes it
// odd, then writes every field of the update, then makes it even again, so each update
// advances it by two. A reader copies the record between two reads of the version and
// keeps the copy only when both are the same even number; a reader that only watches for
// a change of the version still sees one per update.
//
// The record is written with positioned writes on the object, never through a mapped
// view, so a process that shrinks the object cannot crash this one; a record found
// shorter than 80 bytes is set up again as its creator would. Setters may be called from
// any thread: on the audio thread the update is handed to the background writer (no
// system call there), elsewhere it is written before the setter returns. Audio-thread
// updates that wait for the writer are merged (the latest wins per field group) and
// written as one, which advances the version by two for each update merged: a reader
// that watches the version misses none of them in its count, and each state it can see
// is one that an update made.
class SharedState
{
public:
    static SharedState& instance();

    void setScale (int root, int scaleClass);
    void setChord (int root, std::uint16_t bitmask);
    void setChordName (const char* name);
    // A whole chord in one update, so no reader sees the root of one chord with the name
    // of another.
    void setChordWithName (int root, std::uint16_t bitmask, const char* name);
    void setBpm (float bpm);

    // False when the record could not be opened or was refused; setters then do nothing
    // but their debugger lines.
    bool isAvailable() const noexcept { return handle != platform::invalidSharedMemoryHandle; }
    bool createdByThisProcess() const noexcept { return isCreator; }

    ~SharedState();

    using Update = SharedRecordUpdate;

private:
    SharedState();
    SharedState (const SharedState&) = delete;
    SharedState& operator= (const SharedState&) = delete;

    void submit (Update& update);
    void apply (const Update& update);
    void applyPending();
    void initialiseRecord();

    platform::SharedMemoryHandle handle = platform::invalidSharedMemoryHandle;
    bool isCreator = false;

    // Orders the updates of this process (stamps start at 1).
    std::atomic<std::uint64_t> lastStamp { 0 };
    // Audio-thread updates not yet written.
    PendingRecordUpdates pending;
    // Stamp of the last value written per field group; only the background writer's drain
    // touches it.
    std::uint64_t writtenStamps[Update::groupCount] = {};
};
} // namespace kestrune
