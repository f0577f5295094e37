#pragma once

#include <cstdint>
#include <string>

namespace kestrune::platform
{
// True when the path names an existing file that is not a folder.
bool isExistingFile (const char* utf8Path);

// The path with every link in it resolved (symbolic links, and on Windows junctions too),
// as the system names the file once it has opened it; empty when nothing can be opened
// there.
std::string realPath (const std::string& utf8Path);

// Error code of the operating system for the last failed open on this thread
// (GetLastError on Windows, errno elsewhere).
unsigned long lastFileError();

// The system's own words for such an error code.
std::string describeFileError (unsigned long code);

// Renames the file to "<name>.old", replacing an earlier such file: how a full log is put
// aside before a new one is begun.
void moveToOldCopy (const std::string& utf8Path);

// A file opened for appending, shared with other writers. Each append reaches the file as
// one write, so lines written by different threads or processes never interleave.
class AppendOnlyFile
{
public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile();
    AppendOnlyFile (const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator= (const AppendOnlyFile&) = delete;

    // Opens (creating when missing, never truncating); false on failure. On Linux the
    // opening never waits: a pipe at the path (which would wait for a reader), like
    // anything else but a regular file, is refused.
    bool open (const char* utf8Path);

    // Opens a file of its own for this process: created when missing, emptied when
    // present. A link at that name is not followed and anything but a regular file (a
    // folder, a pipe, a device) is refused, so a file planted at a fixed name in a shared
    // folder cannot redirect the writes; false then.
    bool openEmptied (const char* utf8Path);

    bool isOpen() const noexcept { return handle >= 0; }
    void append (const char* data, unsigned long numBytes);

    // Current size of the open file in bytes (0 when closed).
    std::uint64_t size() const;
    void close();

private:
    long handle = -1;
};
} // namespace kestrune::platform
