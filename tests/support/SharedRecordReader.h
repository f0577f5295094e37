#pragma once

#include "shared/SharedRecordName.h"
#include "shared/SharedScaleData.h"

#include <cstring>
#include <string>

#include "support/WindowsHeaders.h"

#ifndef _WIN32
 #include <fcntl.h>
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace kestrune::testing_support
{
// Maps the record on its own, the way another process would: by default under the name this
// process writes it (sharedRecordName()).
class SharedRecordReader
{
public:
    explicit SharedRecordReader (const std::string& name = sharedRecordName())
    {
#ifdef _WIN32
        mapping = OpenFileMappingA (FILE_MAP_READ, FALSE, name.c_str());
        if (mapping != nullptr)
            bytes = static_cast<const unsigned char*> (MapViewOfFile (mapping, FILE_MAP_READ, 0, 0, 80));
#else
        const int fd = shm_open (("/" + name).c_str(), O_RDONLY, 0);
        if (fd >= 0)
        {
            void* view = mmap (nullptr, 80, PROT_READ, MAP_SHARED, fd, 0);
            ::close (fd);
            if (view != MAP_FAILED)
                bytes = static_cast<const unsigned char*> (view);
        }
#endif
    }

    ~SharedRecordReader()
    {
#ifdef _WIN32
        if (bytes != nullptr)
            UnmapViewOfFile (bytes);
        if (mapping != nullptr)
            CloseHandle (mapping);
#else
        if (bytes != nullptr)
            munmap (const_cast<unsigned char*> (bytes), 80);
#endif
    }

    SharedRecordReader (const SharedRecordReader&) = delete;
    SharedRecordReader& operator= (const SharedRecordReader&) = delete;

    bool isMapped() const { return bytes != nullptr; }

    template <typename T>
    T read (size_t offset) const
    {
        T value {};
        std::memcpy (&value, bytes + offset, sizeof (T));
        return value;
    }

    std::uint64_t version() const { return read<std::uint64_t> (0); }
    std::int32_t scaleRoot() const { return read<std::int32_t> (8); }
    std::int32_t scaleClass() const { return read<std::int32_t> (12); }
    std::int32_t chordRoot() const { return read<std::int32_t> (16); }
    std::uint16_t chordBitmask() const { return read<std::uint16_t> (20); }
    std::string chordName() const { return std::string (reinterpret_cast<const char*> (bytes + 22), strnlen (reinterpret_cast<const char*> (bytes + 22), 32)); }
    std::int32_t bpmTimes100() const { return read<std::int32_t> (56); }
    const unsigned char* raw() const { return bytes; }

private:
    const unsigned char* bytes = nullptr;
#ifdef _WIN32
    HANDLE mapping = nullptr;
#endif
};

// Removes the record of this test run left by an earlier process. On Windows the system
// removes a mapping with its last handle, so there is nothing to do.
inline void removeSharedRecord()
{
#ifndef _WIN32
    shm_unlink (("/" + sharedRecordName()).c_str());
#endif
}
} // namespace kestrune::testing_support
