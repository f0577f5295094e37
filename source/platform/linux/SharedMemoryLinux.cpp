#include "platform/SharedMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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

void* mapSharedMemory (SharedMemoryHandle handle, std::size_t size)
{
    const int fd = (int) handle;

    // A creator in another process may not have sized the object yet; touching pages past
    // its end would fault, so make sure it is at least as large as the view. Growing only
    // adds zero bytes.
    struct stat info {};
    if (fstat (fd, &info) != 0)
    {
        lastError = (unsigned long) errno;
        return nullptr;
    }

    if ((std::size_t) info.st_size < size && ftruncate (fd, (off_t) size) != 0)
    {
        lastError = (unsigned long) errno;
        return nullptr;
    }

    void* view = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
    {
        lastError = (unsigned long) errno;
        return nullptr;
    }
    return view;
}

void unmapSharedMemory (void* view, std::size_t size)
{
    if (view != nullptr)
        munmap (view, size);
}

void closeSharedMemory (SharedMemoryHandle handle)
{
    if (handle != invalidSharedMemoryHandle)
        ::close ((int) handle);
}
} // namespace kestrune::platform
