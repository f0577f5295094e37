#pragma once

#include "shared/SharedScaleData.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace testing_support
{
// Maps "OrvelleSharedState" on its own, the way another process would.
class SharedRecordReader
{
public:
    SharedRecordReader()
    {
        const int fd = shm_open ("/OrvelleSharedState", O_RDONLY, 0);
        if (fd >= 0)
        {
            void* view = mmap (nullptr, 80, PROT_READ, MAP_SHARED, fd, 0);
            ::close (fd);
            if (view != MAP_FAILED)
                bytes = static_cast<const unsigned char*> (view);
        }
    }

    ~SharedRecordReader()
    {
        if (bytes != nullptr)
            munmap (const_cast<unsigned char*> (bytes), 80);
    }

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
};

inline void removeSharedRecord() { shm_unlink ("/OrvelleSharedState"); }
} // namespace testing_support
