#include "shared/SharedState.h"

#include "shared/DebugPrintf.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace platform = kestrune::platform;

SharedState& SharedState::instance()
{
    // One-time initialisation; a second thread arriving during the first call waits.
    static SharedState state;
    return state;
}

SharedState::SharedState()
{
    debugPrintf ("[Kestrune SHM] Opening shared memory: '%s'\n", mappingName);

    hMapFile = platform::openExistingSharedMemory (mappingName);

    if (hMapFile != platform::invalidSharedMemoryHandle)
    {
        debugPrintf ("[Kestrune SHM] Opened existing shared memory\n");
    }
    else
    {
        debugPrintf ("[Kestrune SHM] OpenFileMapping failed (err=%lu), creating new\n", platform::lastSystemError());

        bool alreadyExisted = false;
        hMapFile = platform::createSharedMemory (mappingName, sizeof (SharedScaleData), alreadyExisted);

        if (hMapFile == platform::invalidSharedMemoryHandle)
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

    void* view = platform::mapSharedMemory (hMapFile, sizeof (SharedScaleData));
    if (view == nullptr)
    {
        debugPrintf ("[Kestrune SHM] MapViewOfFile FAILED (err=%lu)\n", platform::lastSystemError());
        platform::closeSharedMemory (hMapFile);
        hMapFile = platform::invalidSharedMemoryHandle;
        return;
    }

    mData = static_cast<SharedScaleData*> (view);
    debugPrintf ("[Kestrune SHM] Mapped OK, mData=%p, sizeof(SharedScaleData)=%zu\n", view, sizeof (SharedScaleData));

    if (isCreator)
    {
        std::memset (mData, 0, sizeof (SharedScaleData));
        mData->bpmTimes100 = 12000;
        debugPrintf ("[Kestrune SHM] Initialized shared data (version=0)\n");
    }
    else
    {
        debugPrintf ("[Kestrune SHM] Existing data, version=%llu\n",
                     (unsigned long long) __atomic_load_n (&mData->version, __ATOMIC_SEQ_CST));
    }
}

SharedState::~SharedState()
{
    if (mData != nullptr)
    {
        platform::unmapSharedMemory (mData, sizeof (SharedScaleData));
        mData = nullptr;
    }
    if (hMapFile != platform::invalidSharedMemoryHandle)
    {
        platform::closeSharedMemory (hMapFile);
        hMapFile = platform::invalidSharedMemoryHandle;
    }
}

std::uint64_t SharedState::bumpVersion()
{
    // Full ordering: a reader that sees the new version also sees the fields stored before.
    return __atomic_add_fetch (&mData->version, 1, __ATOMIC_SEQ_CST);
}

void SharedState::setScale (int root, int scaleClass)
{
    if (mData == nullptr)
    {
        debugPrintf ("[Kestrune SHM] setScale: mData is NULL!\n");
        return;
    }
    __atomic_store_n (&mData->scaleRoot, root, __ATOMIC_RELAXED);
    __atomic_store_n (&mData->scaleClass, scaleClass, __ATOMIC_RELAXED);
    const auto newVersion = bumpVersion();
    debugPrintf ("[Kestrune SHM] setScale: root=%d scaleClass=%d version=%llu\n", root, scaleClass,
                 (unsigned long long) newVersion);
}

void SharedState::setChord (int root, std::uint16_t bitmask)
{
    if (mData == nullptr)
    {
        debugPrintf ("[Kestrune SHM] setChord: mData is NULL!\n");
        return;
    }
    __atomic_store_n (&mData->chordRoot, root, __ATOMIC_RELAXED);
    __atomic_store_n (&mData->chordBitmask, bitmask, __ATOMIC_RELAXED);
    const auto newVersion = bumpVersion();
    debugPrintf ("[Kestrune SHM] setChord: root=%d bitmask=0x%04X version=%llu\n", root, (unsigned) bitmask,
                 (unsigned long long) newVersion);
}

void SharedState::setChordName (const char* name)
{
    if (mData == nullptr)
        return;

    // At most 31 bytes (cut even inside a multi-byte character), the rest zero.
    char field[sizeof (mData->chordName)] = {};
    if (name != nullptr)
        std::strncpy (field, name, sizeof (field) - 1);

    for (size_t i = 0; i < sizeof (field); ++i)
        __atomic_store_n (&mData->chordName[i], field[i], __ATOMIC_RELAXED);
    bumpVersion();
}

void SharedState::setBpm (float bpm)
{
    if (mData == nullptr)
        return;
    // Truncated toward zero; a tempo beyond the int32 range (or not a number) would make the
    // conversion undefined, so it is held at the nearest representable value.
    const float scaled = bpm * 100.0f;
    const auto times100 = scaled != scaled ? 0
                        : scaled >= 2147483520.0f ? INT32_MAX
                        : scaled <= -2147483648.0f ? INT32_MIN
                                                    : (std::int32_t) scaled;
    __atomic_store_n (&mData->bpmTimes100, times100, __ATOMIC_RELAXED);
    bumpVersion();
}
