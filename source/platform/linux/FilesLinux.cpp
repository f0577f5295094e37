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

bool AppendOnlyFile::open (const char* utf8Path)
{
    close();
    handle = ::open (utf8Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (handle < 0)
        lastError = (unsigned long) errno;
    return handle >= 0;
}

bool AppendOnlyFile::openEmptied (const char* utf8Path)
{
    close();

    // O_NONBLOCK: opening a pipe for writing would otherwise wait for a reader. Nothing is
    // emptied before the file is known to be a regular file.
    const int fd = ::open (utf8Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        lastError = (unsigned long) errno;
        return false;
    }

    struct stat info {};
    const bool regular = fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (! regular || ftruncate (fd, 0) != 0)
    {
        lastError = regular ? (unsigned long) errno : (unsigned long) EINVAL;
        ::close (fd);
        return false;
    }

    fcntl (fd, F_SETFL, O_APPEND);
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
