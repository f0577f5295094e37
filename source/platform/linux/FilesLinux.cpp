#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform
{
namespace
{
thread_local unsigned long lastError = 0;
} // namespace

bool isExistingFile (const char* utf8Path)
{
    struct stat info {};
    return utf8Path != nullptr && stat (utf8Path, &info) == 0 && ! S_ISDIR (info.st_mode);
}

std::string realPath (const std::string& utf8Path)
{
    char resolved[PATH_MAX];
    return ::realpath (utf8Path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
}

unsigned long lastFileError() { return lastError; }

std::string describeFileError (unsigned long code) { return std::strerror ((int) code); }

void moveToOldCopy (const std::string& utf8Path) { ::rename (utf8Path.c_str(), (utf8Path + ".old").c_str()); }

AppendOnlyFile::~AppendOnlyFile() { close(); }

namespace
{
// Opens a file for appending without ever waiting: opening a pipe for writing would wait
// for a reader, for good when none comes (O_NONBLOCK makes it fail at once instead). Only
// a regular file is kept; -1 otherwise, with lastError set.
int openRegularFileForAppending (const char* utf8Path, int extraFlags, mode_t mode)
{
    const int fd = ::open (utf8Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | extraFlags, mode);
    if (fd < 0)
    {
        lastError = (unsigned long) errno;
        return -1;
    }

    struct stat info {};
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        lastError = (unsigned long) EINVAL;
        ::close (fd);
        return -1;
    }

    fcntl (fd, F_SETFL, O_APPEND);
    return fd;
}
} // namespace

bool AppendOnlyFile::open (const char* utf8Path)
{
    close();
    handle = openRegularFileForAppending (utf8Path, 0, 0644);
    return handle >= 0;
}

bool AppendOnlyFile::openEmptied (const char* utf8Path)
{
    close();

    // Nothing is emptied before the file is known to be a regular file.
    const int fd = openRegularFileForAppending (utf8Path, O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;

    if (ftruncate (fd, 0) != 0)
    {
        lastError = (unsigned long) errno;
        ::close (fd);
        return false;
    }

    handle = fd;
    return true;
}

void AppendOnlyFile::append (const char* data, unsigned long numBytes)
{
    if (handle < 0)
        return;

    // O_APPEND makes each write land at the current end as one piece.
    while (numBytes > 0)
    {
        const auto written = ::write ((int) handle, data, numBytes);
        if (written <= 0)
            return;
        data += written;
        numBytes -= (unsigned long) written;
    }
}

std::uint64_t AppendOnlyFile::size() const
{
    struct stat info {};
    if (handle < 0 || fstat ((int) handle, &info) != 0)
        return 0;
    return (std::uint64_t) info.st_size;
}

void AppendOnlyFile::close()
{
    if (handle >= 0)
        ::close ((int) handle);
    handle = -1;
}
} // namespace kestrune::platform
