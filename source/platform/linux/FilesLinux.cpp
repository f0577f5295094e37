#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::platform
{
bool isExistingFile (const char* utf8Path)
{
    struct stat info {};
    return utf8Path != nullptr && stat (utf8Path, &info) == 0 && ! S_ISDIR (info.st_mode);
}

AppendOnlyFile::~AppendOnlyFile() { close(); }

bool AppendOnlyFile::open (const char* utf8Path)
{
    close();
    handle = ::open (utf8Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return handle >= 0;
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

void AppendOnlyFile::close()
{
    if (handle >= 0)
        ::close ((int) handle);
    handle = -1;
}
} // namespace kestrune::platform
