#pragma once

#include "platform/SharedMemory.h"
#include "shared/SharedScaleData.h"

// Publishes scale, chord and tempo to other processes through the named shared memory
// "OrvelleSharedState". One per process, opened on first use and released at exit.
// Setters may be called from any thread without a lock: only the version increment is
// atomic, and it comes after the setter's field stores.
class SharedState
{
public:
    static SharedState& instance();

    static constexpr const char* mappingName = "OrvelleSharedState";

    void setScale (int root, int scaleClass);
    void setChord (int root, std::uint16_t bitmask);
    void setChordName (const char* name);
    void setBpm (float bpm);

    SharedScaleData* data() const noexcept { return mData; }
    bool createdByThisProcess() const noexcept { return isCreator; }

    ~SharedState();

private:
    SharedState();
    SharedState (const SharedState&) = delete;
    SharedState& operator= (const SharedState&) = delete;

    std::uint64_t bumpVersion();

    SharedScaleData* mData = nullptr;
    kestrune::platform::SharedMemoryHandle hMapFile = kestrune::platform::invalidSharedMemoryHandle;
    bool isCreator = false;
};
