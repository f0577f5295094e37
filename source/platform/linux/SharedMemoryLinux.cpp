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

// The object's life is kept with flock() on each user's descriptor: shared while it uses
// the object, exclusive while it is the only one (setting it up, or removing it). Updates
// are serialised with a lock of another kind (an open file description lock), which the
// kernel keeps apart from flock(), so the two never get in each other's way.
struct Object
{
    int fd = -1;
    bool firstUser = false;
};

Object* toObject (SharedMemoryHandle handle) { return reinterpret_cast<Object*> (handle); }
int descriptorOf (SharedMemoryHandle handle) { return handle == invalidSharedMemoryHandle ? -1 : toObject (handle)->fd; }

// Tries a lock for a while without ever blocking for good: a process stopped while it
// holds one must not stall this one.
bool tryFor (std::chrono::milliseconds patience, int fd, int operation)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + patience;
    for (;;)
    {
        if (flock (fd, operation | LOCK_NB) == 0)
            return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
}

bool isLinked (int fd)
{
    struct stat info {};
    return fstat (fd, &info) == 0 && info.st_nlink > 0;
}

enum class Joined
{
    asFirstUser, // holds the exclusive lock: no one else uses the object
    besideOthers, // holds a shared lock
    removed, // a leaver removed the name meanwhile: open again
    failed,
};

// Joins the users of an opened object. Gets the exclusive lock only when nobody else
// holds any lock; a leaver that got it first has removed the name by the time this one
// gets a lock, which the link count then shows.
Joined join (int fd)
{
    if (flock (fd, LOCK_EX | LOCK_NB) == 0)
        return isLinked (fd) ? Joined::asFirstUser : Joined::removed;

    if (errno != EWOULDBLOCK || ! tryFor (std::chrono::seconds (2), fd, LOCK_SH))
    {
        lastError = (unsigned long) errno;
        return Joined::failed;
    }
    return isLinked (fd) ? Joined::besideOthers : Joined::removed;
}

// Opens (or creates) and joins, again when a leaver removed the object in between.
SharedMemoryHandle openAndJoin (const char* name, std::size_t size, bool create, bool& alreadyExisted)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        alreadyExisted = false;
        int fd = -1;
        if (create)
        {
            fd = shm_open (posixName (name).c_str(), O_RDWR | O_CREAT | O_EXCL, ownerOnly);
            if (fd < 0 && errno == EEXIST)
            {
                // Another process created it between our failed open and this create.
                alreadyExisted = true;
                fd = shm_open (posixName (name).c_str(), O_RDWR, ownerOnly);
                if (fd < 0 && errno == ENOENT)
                    continue; // and has removed it again
            }
        }
        else
        {
            fd = shm_open (posixName (name).c_str(), O_RDWR, ownerOnly);
        }

        if (fd < 0)
        {
            lastError = (unsigned long) errno;
            return invalidSharedMemoryHandle;
        }

        if (create && ! alreadyExisted && ftruncate (fd, (off_t) size) != 0)
        {
            lastError = (unsigned long) errno;
            ::close (fd);
            shm_unlink (posixName (name).c_str());
            return invalidSharedMemoryHandle;
        }

        const auto joined = join (fd);
        if (joined == Joined::removed)
        {
            ::close (fd);
            continue;
        }
        if (joined == Joined::failed)
        {
            ::close (fd);
            return invalidSharedMemoryHandle;
        }

        auto* object = new Object();
        object->fd = fd;
        object->firstUser = joined == Joined::asFirstUser;
        return reinterpret_cast<SharedMemoryHandle> (object);
    }

    lastError = (unsigned long) EAGAIN;
    return invalidSharedMemoryHandle;
}
} // namespace

unsigned long lastSystemError() { return lastError; }

SharedMemoryHandle openExistingSharedMemory (const char* name)
{
    bool alreadyExisted = false;
    return openAndJoin (name, 0, false, alreadyExisted);
}

SharedMemoryHandle createSharedMemory (const char* name, std::size_t size, bool& alreadyExisted)
{
    return openAndJoin (name, size, true, alreadyExisted);
}

bool mapSharedMemory (SharedMemoryHandle handle) { return handle != invalidSharedMemoryHandle; }

bool isFirstSharedMemoryUser (SharedMemoryHandle handle)
{
    return handle != invalidSharedMemoryHandle && toObject (handle)->firstUser;
}

void shareSharedMemory (SharedMemoryHandle handle)
{
    if (handle == invalidSharedMemoryHandle || ! toObject (handle)->firstUser)
        return;
    // From exclusive to shared. The kernel may let go of the one before taking the other;
    // an opener that slips in between also finds itself alone and sets the record up
    // again, which only repeats what was just done.
    tryFor (std::chrono::seconds (2), toObject (handle)->fd, LOCK_SH);
    toObject (handle)->firstUser = false;
}

bool isSharedMemoryPrivate (SharedMemoryHandle handle)
{
    struct stat info {};
    if (fstat (descriptorOf (handle), &info) != 0)
    {
        lastError = (unsigned long) errno;
        return false;
    }
    return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::size_t readSharedMemory (SharedMemoryHandle handle, std::size_t offset, void* destination, std::size_t size)
{
    const int fd = descriptorOf (handle);
    std::size_t done = 0;
    while (done < size)
    {
        const auto count = pread (fd, static_cast<char*> (destination) + done, size - done, (off_t) (offset + done));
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
    const int fd = descriptorOf (handle);
    std::size_t done = 0;
    while (done < size)
    {
        const auto count = pwrite (fd, static_cast<const char*> (source) + done, size - done, (off_t) (offset + done));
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

namespace
{
bool setUpdateLock (int fd, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET; // the whole object, however long
    return fcntl (fd, F_OFD_SETLK, &range) == 0;
}
} // namespace

bool lockSharedMemoryForUpdate (SharedMemoryHandle handle)
{
    // Never wait long: a process that keeps the lock must not stall our writer.
    const int fd = descriptorOf (handle);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (setUpdateLock (fd, F_WRLCK))
            return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            break;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    return false;
}

void unlockSharedMemoryForUpdate (SharedMemoryHandle handle) { setUpdateLock (descriptorOf (handle), F_UNLCK); }

void leaveSharedMemory (SharedMemoryHandle handle, const char* name)
{
    if (handle == invalidSharedMemoryHandle)
        return;

    // Lets go first, then asks for the exclusive lock without waiting: whichever of several
    // leavers asks last finds the others gone. Having it means no one else uses the object;
    // one who has opened it but not yet joined finds it unlinked once it does, and opens
    // again. A leaver that comes after another removed it finds it unlinked and leaves the
    // name alone, since it may belong to a newer object by then.
    const int fd = toObject (handle)->fd;
    flock (fd, LOCK_UN);
    if (flock (fd, LOCK_EX | LOCK_NB) == 0 && isLinked (fd))
        shm_unlink (posixName (name).c_str());
    closeSharedMemory (handle);
}

void closeSharedMemory (SharedMemoryHandle handle)
{
    if (handle == invalidSharedMemoryHandle)
        return;
    ::close (toObject (handle)->fd);
    delete toObject (handle);
}
} // namespace kestrune::platform
