#include "platform/SharedMemory.h"

#include <windows.h>

namespace kestrune::platform
{
namespace
{
HANDLE toHandle (SharedMemoryHandle handle) { return reinterpret_cast<HANDLE> (handle); }

// The mapping calls report failure with a null handle; the portable interface uses
// invalidSharedMemoryHandle.
SharedMemoryHandle fromHandle (HANDLE handle)
{
    return handle == nullptr ? invalidSharedMemoryHandle : reinterpret_cast<SharedMemoryHandle> (handle);
}
} // namespace

unsigned long lastSystemError() { return GetLastError(); }

SharedMemoryHandle openExistingSharedMemory (const char* name)
{
    return fromHandle (OpenFileMappingA (FILE_MAP_ALL_ACCESS, FALSE, name));
}

SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted)
{
    // Backed by the paging file; the name lives in the namespace of the user's log-on. When
    // another process created it since our failed open, the call returns that one.
    const HANDLE mapping = CreateFileMappingA (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                               (DWORD) ((unsigned long long) size >> 32), (DWORD) size, name);
    alreadyExisted = mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    return fromHandle (mapping);
}

void* mapSharedMemory (SharedMemoryHandle handle, std::size_t size)
{
    if (handle == invalidSharedMemoryHandle)
        return nullptr;
    return MapViewOfFile (toHandle (handle), FILE_MAP_ALL_ACCESS, 0, 0, size);
}

void unmapSharedMemory (void* view, std::size_t)
{
    if (view != nullptr)
        UnmapViewOfFile (view);
}

void closeSharedMemory (SharedMemoryHandle handle)
{
    if (handle != invalidSharedMemoryHandle)
        CloseHandle (toHandle (handle));
}
} // namespace kestrune::platform
