#include "platform/SharedMemory.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrune::platform
{
namespace
{
// POSIX names start with one slash; only the user's own processes may open it.
std::string posixName (const char* name) { return std::string ("/") + name; }
constexpr mode_t ownerOnly = 0600;

thread_local unsigned long lastError = 0;
} // namespace

unsigned long lastSystemError() { return lastError; }

SharedMemoryHandle openExistingSharedMemory (const char* name)
{
    const int fd = shm_open (posixName (name).c_str(), O_RDWR, ownerOnly);
    if (fd < 0)
        lastError = (unsigned long) errno;
    return fd < 0 ? invalidSharedMemoryHandle : fd;
}

SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted)
{
    alreadyExisted = false;
    int fd = shm_open (posixName (name).c_str(), O_RDWR | O_CREAT | O_EXCL, ownerOnly);

    if (fd < 0 && errno == EEXIST)
    {
        // Another process created it between our failed open and this create.
        alreadyExisted = true;
        fd = shm_open (posixName (name).c_str(), O_RDWR, ownerOnly);
    }

    if (fd < 0)
    {
        lastError = (unsigned long) errno;
        return invalidSharedMemoryHandle;
    }

    if (! alreadyExisted && ftruncate (fd, (off_t) size) != 0)
    {
        lastError = (unsigned long) errno;
        ::close (fd);
        shm_unlink (posixName (name).c_str());
        return invalidSharedMemoryHandle;
    }

    return fd;
}

bool isSharedMemoryPrivate (SharedMemoryHandle handle)
{
    struct stat info {};
    if (fstat ((int) handle, &info) != 0)
    {
        lastError = (unsigned long) errno;
        return false;
    }
    return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::size_t readSharedMemory (SharedMemoryHandle handle, std::size_t offset, void* destination, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const auto count = pread ((int) handle, static_cast<char*> (destination) + done, size - done, (off_t) (offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += (std::size_t) count;
    }
    return done;
}

bool writeSharedMemory (SharedMemoryHandle handle, std::size_t offset, const void* source, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const auto count = pwrite ((int) handle, static_cast<const char*> (source) + done, size - done, (off_t) (offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            lastError = (unsigned long) errno;
            return false;
        }
        done += (std::size_t) count;
    }
    return true;
}

bool lockSharedMemoryForUpdate (SharedMemoryHandle handle)
{
    // Never wait long: a process that keeps the lock must not stall our writer.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (flock ((int) handle, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    return false;
}

void unlockSharedMemoryForUpdate (SharedMemoryHandle handle) { flock ((int) handle, LOCK_UN); }

void closeSharedMemory (SharedMemoryHandle handle)
{
    if (handle != invalidSharedMemoryHandle)
        ::close ((int) handle);
}
} // namespace kestrune::platform
