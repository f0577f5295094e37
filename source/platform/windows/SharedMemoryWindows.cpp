#include "platform/SharedMemory.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

namespace kestrune::platform
{
namespace
{
// A paging-file mapping cannot be shrunk by anyone while a view of it is open, so the
// record is read and written through one view kept with the handle.
struct Mapping
{
    HANDLE mapping = nullptr;
    unsigned char* view = nullptr;
    std::size_t viewSize = 0;
    HANDLE updateMutex = nullptr; // serialises updates among processes
    bool created = false;
};

Mapping* toMapping (SharedMemoryHandle handle) { return reinterpret_cast<Mapping*> (handle); }

SharedMemoryHandle adopt (HANDLE mappingHandle, const char* name, bool created)
{
    if (mappingHandle == nullptr)
        return invalidSharedMemoryHandle;

    auto* mapping = new Mapping();
    mapping->mapping = mappingHandle;
    mapping->created = created;
    mapping->updateMutex = CreateMutexA (nullptr, FALSE, (std::string (name) + ".update").c_str());
    return reinterpret_cast<SharedMemoryHandle> (mapping);
}

bool inView (const Mapping* mapping, std::size_t offset, std::size_t size)
{
    return mapping != nullptr && offset <= mapping->viewSize && size <= mapping->viewSize - offset;
}
} // namespace

unsigned long lastSystemError() { return GetLastError(); }

SharedMemoryHandle openExistingSharedMemory (const char* name)
{
    return adopt (OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, name), name, false);
}

SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted)
{
    // Backed by the paging file; the name lives in the namespace of the user's log-on. When
    // another process created it since our failed open, the call returns that one.
    const HANDLE mappingHandle = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                     (DWORD) ((unsigned long long) size >> 32), (DWORD) size, name);
    alreadyExisted = mappingHandle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    return adopt (mappingHandle, name, mappingHandle != nullptr && ! alreadyExisted);
}

bool mapSharedMemory (SharedMemoryHandle handle)
{
    auto* mapping = toMapping (handle);
    if (handle == invalidSharedMemoryHandle)
        return false;
    if (mapping->view != nullptr)
        return true;

    auto* view = static_cast<unsigned char*> (MapViewOfFile (mapping->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr)
        return false; // GetLastError() tells why

    MEMORY_BASIC_INFORMATION region {};
    VirtualQuery (view, &region, sizeof (region));
    mapping->view = view;
    mapping->viewSize = region.RegionSize;
    return true;
}

// A mapping that another process holds cannot be left over: it ends with its last handle.
bool isFirstSharedMemoryUser (SharedMemoryHandle handle)
{
    return handle != invalidSharedMemoryHandle && toMapping (handle)->created;
}

void shareSharedMemory (SharedMemoryHandle) {}

// Named mappings without a security descriptor of their own belong to the log-on session.
bool isSharedMemoryPrivate (SharedMemoryHandle handle) { return handle != invalidSharedMemoryHandle; }

std::size_t readSharedMemory (SharedMemoryHandle handle, std::size_t offset, void* destination, std::size_t size)
{
    const auto* mapping = toMapping (handle);
    if (handle == invalidSharedMemoryHandle || mapping == nullptr || offset >= mapping->viewSize)
        return 0;

    const auto count = size < mapping->viewSize - offset ? size : mapping->viewSize - offset;
    std::memcpy (destination, mapping->view + offset, count);
    std::atomic_thread_fence (std::memory_order_seq_cst);
    return count;
}

bool writeSharedMemory (SharedMemoryHandle handle, std::size_t offset, const void* source, std::size_t size)
{
    auto* mapping = toMapping (handle);
    if (handle == invalidSharedMemoryHandle || ! inView (mapping, offset, size))
        return false;

    // Each write is seen by other processes before the next one: the version is written
    // on its own before and after the fields.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    std::memcpy (mapping->view + offset, source, size);
    std::atomic_thread_fence (std::memory_order_seq_cst);
    return true;
}

bool lockSharedMemoryForUpdate (SharedMemoryHandle handle)
{
    const auto* mapping = toMapping (handle);
    if (handle == invalidSharedMemoryHandle || mapping->updateMutex == nullptr)
        return false;

    const auto result = WaitForSingleObject (mapping->updateMutex, 10);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void unlockSharedMemoryForUpdate (SharedMemoryHandle handle)
{
    if (handle != invalidSharedMemoryHandle && toMapping (handle)->updateMutex != nullptr)
        ReleaseMutex (toMapping (handle)->updateMutex);
}

void leaveSharedMemory (SharedMemoryHandle handle, const char*) { closeSharedMemory (handle); }

void closeSharedMemory (SharedMemoryHandle handle)
{
    if (handle == invalidSharedMemoryHandle)
        return;

    auto* mapping = toMapping (handle);
    if (mapping->view != nullptr)
        UnmapViewOfFile (mapping->view);
    CloseHandle (mapping->mapping);
    if (mapping->updateMutex != nullptr)
        CloseHandle (mapping->updateMutex);
    delete mapping;
}
} // namespace kestrune::platform
