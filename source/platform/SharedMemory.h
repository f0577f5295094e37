#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::platform
{
// Named shared memory between processes of the same user. Opening mirrors the
// open-existing / create steps of the Windows file-mapping API so that callers follow one
// opening sequence on every platform. The contents are read and written through calls.
// On Linux these never go through a mapped view: another process may shrink the object at
// any time, and a view would then fault (SIGBUS) at the next store; a write past the end
// grows the object again instead. On Windows a mapping cannot shrink, and the calls use
// one kept view of it.
using SharedMemoryHandle = std::intptr_t;
constexpr SharedMemoryHandle invalidSharedMemoryHandle = -1;

// Error code of the operating system for the last failed call on this thread
// (GetLastError on Windows, errno elsewhere).
unsigned long lastSystemError();

// Opens a mapping that another process (or this one) already created.
//
// On Linux the object's life follows the Windows mapping's: it lasts while a process uses
// it. Every user holds a shared lock on it from opening until leaveSharedMemory(); the last
// one to leave removes the name. An opener that finds the name just removed by a leaver
// opens again (and so may find none and create one).
SharedMemoryHandle openExistingSharedMemory (const char* name);

// Creates the mapping with the given size. When it already exists, the existing one is
// returned and alreadyExisted is set.
SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted);

// Maps a view of an opened mapping (Windows); false with the system's error when that
// fails. On Linux nothing is mapped and this always succeeds.
bool mapSharedMemory (SharedMemoryHandle handle);

// True when no other process used the object as this handle opened it: it was just
// created, or (Linux) it is what a process that ended without leaving (killed) left
// behind. The caller then sets the contents up, and other openers wait until it calls
// shareSharedMemory().
bool isFirstSharedMemoryUser (SharedMemoryHandle handle);

// Lets other processes join once the first user has set the contents up.
void shareSharedMemory (SharedMemoryHandle handle);

// True when only this user can reach the object: it belongs to this user and grants
// nothing to anyone else. (On Windows a named mapping of the log-on session qualifies.)
bool isSharedMemoryPrivate (SharedMemoryHandle handle);

// Copies up to size bytes from the given offset; returns how many there were (fewer when
// the object is shorter).
std::size_t readSharedMemory (SharedMemoryHandle handle, std::size_t offset, void* destination, std::size_t size);

// Writes size bytes at the given offset; on Linux the object grows when it is shorter, on
// Windows a write beyond the mapping fails.
bool writeSharedMemory (SharedMemoryHandle handle, std::size_t offset, const void* source, std::size_t size);

// An exclusive hold among the processes that update the object, waited for a few
// milliseconds at most; false when not obtained (the caller goes on without it).
bool lockSharedMemoryForUpdate (SharedMemoryHandle handle);
void unlockSharedMemoryForUpdate (SharedMemoryHandle handle);

// Closes the handle and ends this process's use of the object; the last user's leaving
// removes it (on Windows the system does that with the last handle).
void leaveSharedMemory (SharedMemoryHandle handle, const char* name);

// Closes the handle and nothing else: for an object that is not used, such as one refused.
void closeSharedMemory (SharedMemoryHandle handle);
} // namespace kestrune::platform
