#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::platform
{
// Named shared memory between processes of the same user. The calls mirror the
// open-existing / create / map / unmap / close steps of the Windows file-mapping API so
// that callers can follow one opening sequence on every platform.
using SharedMemoryHandle = std::intptr_t;
constexpr SharedMemoryHandle invalidSharedMemoryHandle = -1;

// Error code of the operating system for the last failed call on this thread
// (GetLastError on Windows, errno elsewhere).
unsigned long lastSystemError();

// Opens a mapping that another process (or this one) already created.
SharedMemoryHandle openExistingSharedMemory (const char* name);

// Creates the mapping with the given size. When it already exists, the existing one is
// returned and alreadyExisted is set.
SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted);

// Maps size bytes of the mapping for reading and writing; null on failure.
void* mapSharedMemory (SharedMemoryHandle handle, std::size_t size);

void unmapSharedMemory (void* view, std::size_t size);
void closeSharedMemory (SharedMemoryHandle handle);
} // namespace kestrune::platform
