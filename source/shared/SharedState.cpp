#include "shared/SharedState.h"

#include "shared/BackgroundWriter.h"
#include "shared/DebugPrintf.h"
#include "shared/SharedRecordName.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrune
{
namespace
{
// Holds the cross-process update lock for one update, if it can be had.
struct ScopedUpdateLock
{
    explicit ScopedUpdateLock (platform::SharedMemoryHandle h) : handle (h), locked (platform::lockSharedMemoryForUpdate (h)) {}
    ~ScopedUpdateLock()
    {
        if (locked)
            platform::unlockSharedMemoryForUpdate (handle);
    }
    platform::SharedMemoryHandle handle;
    bool locked;
};

template <typename Field>
void writeField (platform::SharedMemoryHandle handle, std::size_t offset, const Field& value)
{
    platform::writeSharedMemory (handle, offset, &value, sizeof (value));
}
} // namespace

SharedState& SharedState::instance()
{
    // One-time initialisation; a second thread arriving during the first call waits.
    static SharedState state;
    return state;
}

SharedState::SharedState()
{
    const char* const name = sharedRecordName().c_str();
    debugPrintf ("[Kestrune SHM] Opening shared memory: '%s'\n", name);

    handle = platform::openExistingSharedMemory (name);

    if (handle != platform::invalidSharedMemoryHandle)
    {
        debugPrintf ("[Kestrune SHM] Opened existing shared memory\n");
    }
    else
    {
        debugPrintf ("[Kestrune SHM] OpenFileMapping failed (err=%lu), creating new\n", platform::lastSystemError());

        bool alreadyExisted = false;
        handle = platform::createSharedMemory (name, sizeof (SharedScaleData), alreadyExisted);

        if (handle == platform::invalidSharedMemoryHandle)
        {
            debugPrintf ("[Kestrune SHM] CreateFileMapping FAILED (err=%lu)\n", platform::lastSystemError());
            return;
        }

        // When another process created it in between, its record is kept as it is.
        if (alreadyExisted)
        {
            debugPrintf ("[Kestrune SHM] Opened existing shared memory\n");
        }
        else
        {
            isCreator = true;
            debugPrintf ("[Kestrune SHM] Created shared memory (creator=true)\n");
        }
    }

    if (! platform::mapSharedMemory (handle))
    {
        debugPrintf ("[Kestrune SHM] MapViewOfFile FAILED (err=%lu)\n", platform::lastSystemError());
        platform::closeSharedMemory (handle);
        handle = platform::invalidSharedMemoryHandle;
        isCreator = false;
        return;
    }

    // Anyone else who can write the record could feed every reader; anyone else who owns
    // it could change it under us. Such an object is not used.
    if (! platform::isSharedMemoryPrivate (handle))
    {
        debugPrintf ("[Kestrune SHM] Shared memory refused: it belongs to another user or others may access it\n");
        platform::closeSharedMemory (handle);
        handle = platform::invalidSharedMemoryHandle;
        isCreator = false;
        return;
    }

    // There is no mapped view on Linux; the handle stands in for it in this line.
    debugPrintf ("[Kestrune SHM] Mapped OK, mData=%p, sizeof(SharedScaleData)=%zu\n", (void*) handle,
                 sizeof (SharedScaleData));

    {
        const ScopedUpdateLock lock (handle);
        SharedScaleData record {};
        const bool complete = platform::readSharedMemory (handle, 0, &record, sizeof (record)) == sizeof (record);

        // The first user sets the record up: its creator, or on Linux the one that finds what
        // a killed process left. So does anyone who finds it shorter than 80 bytes.
        if (platform::isFirstSharedMemoryUser (handle) || ! complete)
        {
            initialiseRecord();
            debugPrintf ("[Kestrune SHM] Initialized shared data (version=0)\n");
        }
        else
        {
            debugPrintf ("[Kestrune SHM] Existing data, version=%llu\n", (unsigned long long) record.version);
        }
    }
    platform::shareSharedMemory (handle);
}

SharedState::~SharedState()
{
    platform::leaveSharedMemory (handle, sharedRecordName().c_str());
    handle = platform::invalidSharedMemoryHandle;
}

void SharedState::initialiseRecord()
{
    SharedScaleData record {};
    record.bpmTimes100 = 12000;
    platform::writeSharedMemory (handle, 0, &record, sizeof (record));
}

void SharedState::submit (Update& update)
{
    const auto stamp = lastStamp.fetch_add (1, std::memory_order_relaxed) + 1;
    for (auto& groupStamp : update.stamps)
        groupStamp = stamp;

    // Merged with those still waiting, so a burst of them never needs room in the queue.
    if (BackgroundWriter::isAudioThread() && pending.add (update))
    {
        BackgroundWriter::runMerged ([] (void* context, const void*, std::size_t)
                                     { static_cast<SharedState*> (context)->applyPending(); },
                                     this);
        return;
    }

    BackgroundWriter::run ([] (void* context, const void* payload, std::size_t)
                           { static_cast<SharedState*> (context)->apply (*static_cast<const Update*> (payload)); },
                           this, &update, sizeof (update), BackgroundWriter::JobKind::recordUpdate);
}

void SharedState::applyPending()
{
    Update merged;
    bool complete = true;
    if (pending.take (merged, complete))
        apply (merged);
    if (! complete) // an audio thread was adding to a slot: take it at the next drain
        BackgroundWriter::runMerged ([] (void* context, const void*, std::size_t)
                                     { static_cast<SharedState*> (context)->applyPending(); },
                                     this);
}

void SharedState::apply (const Update& given)
{
    // A group already written from a later update stays as it is.
    Update update = given;
    for (unsigned g = 0; g < Update::groupCount; ++g)
    {
        const auto group = (Update::Group) g;
        if (! update.has (group))
            continue;
        if (update.stamps[g] <= writtenStamps[g])
            update.fields &= ~Update::bit (group);
        else
            writtenStamps[g] = update.stamps[g];
    }
    if (update.fields == 0)
        return;

    std::uint64_t finalVersion = 0;
    {
        const ScopedUpdateLock lock (handle);

        SharedScaleData record {};
        if (platform::readSharedMemory (handle, 0, &record, sizeof (record)) != sizeof (record))
        {
            // Shrunk by someone since it was opened: start again from a creator's record.
            record = {};
            initialiseRecord();
        }

        // Odd while the fields change, then even again: two for each update written.
        const std::uint64_t writing = (record.version + 1) | 1;
        finalVersion = writing + 1 + 2 * (update.updates - 1);
        writeField (handle, offsetof (SharedScaleData, version), writing);

        if ((update.fields & Update::scaleFields) != 0)
        {
            writeField (handle, offsetof (SharedScaleData, scaleRoot), update.scaleRoot);
            writeField (handle, offsetof (SharedScaleData, scaleClass), update.scaleClass);
        }
        if ((update.fields & Update::chordFields) != 0)
        {
            writeField (handle, offsetof (SharedScaleData, chordRoot), update.chordRoot);
            writeField (handle, offsetof (SharedScaleData, chordBitmask), update.chordBitmask);
        }
        if ((update.fields & Update::nameField) != 0)
            writeField (handle, offsetof (SharedScaleData, chordName), update.chordName);
        if ((update.fields & Update::bpmField) != 0)
            writeField (handle, offsetof (SharedScaleData, bpmTimes100), update.bpmTimes100);

        writeField (handle, offsetof (SharedScaleData, version), finalVersion);
    }

    if ((update.fields & Update::scaleFields) != 0)
        debugPrintf ("[Kestrune SHM] setScale: root=%d scaleClass=%d version=%llu\n", update.scaleRoot, update.scaleClass,
                     (unsigned long long) finalVersion);
    if ((update.fields & Update::chordFields) != 0)
        debugPrintf ("[Kestrune SHM] setChord: root=%d bitmask=0x%04X version=%llu\n", update.chordRoot,
                     (unsigned) update.chordBitmask, (unsigned long long) finalVersion);
}

void SharedState::setScale (int root, int scaleClass)
{
    if (! isAvailable())
    {
        debugPrintf ("[Kestrune SHM] setScale: mData is NULL!\n");
        return;
    }
    Update update;
    update.fields = Update::scaleFields;
    update.scaleRoot = root;
    update.scaleClass = scaleClass;
    submit (update);
}

void SharedState::setChord (int root, std::uint16_t bitmask)
{
    if (! isAvailable())
    {
        debugPrintf ("[Kestrune SHM] setChord: mData is NULL!\n");
        return;
    }
    Update update;
    update.fields = Update::chordFields;
    update.chordRoot = root;
    update.chordBitmask = bitmask;
    submit (update);
}

namespace
{
// At most 31 bytes (cut even inside a multi-byte character), the rest zero.
void copyChordName (char (&field)[32], const char* name)
{
    if (name != nullptr)
        std::strncpy (field, name, sizeof (field) - 1);
}
} // namespace

void SharedState::setChordName (const char* name)
{
    if (! isAvailable())
        return;
    Update update;
    update.fields = Update::nameField;
    copyChordName (update.chordName, name);
    submit (update);
}

void SharedState::setChordWithName (int root, std::uint16_t bitmask, const char* name)
{
    if (! isAvailable())
    {
        debugPrintf ("[Kestrune SHM] setChord: mData is NULL!\n");
        return;
    }
    Update update;
    update.fields = Update::chordFields | Update::nameField;
    update.chordRoot = root;
    update.chordBitmask = bitmask;
    copyChordName (update.chordName, name);
    submit (update);
}

void SharedState::setBpm (float bpm)
{
    if (! isAvailable())
        return;
    // Truncated toward zero; a tempo beyond the int32 range (or not a number) would make the
    // conversion undefined, so it is held at the nearest representable value.
    const float scaled = bpm * 100.0f;
    Update update;
    update.fields = Update::bpmField;
    update.bpmTimes100 = scaled != scaled ? 0
                       : scaled >= 2147483520.0f ? INT32_MAX
                       : scaled <= -2147483648.0f ? INT32_MIN
                                                   : (std::int32_t) scaled;
    submit (update);
}
} // namespace kestrune
