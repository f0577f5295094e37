#pragma once

namespace kestrune::platform
{
// True when the path names an existing file that is not a folder.
bool isExistingFile (const char* utf8Path);

// A file opened for appending, shared with other writers. Each append reaches the file as
// one write, so lines written by different threads or processes never interleave.
class AppendOnlyFile
{
public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile();
    AppendOnlyFile (const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator= (const AppendOnlyFile&) = delete;

    // Opens (creating when missing, never truncating); false on failure.
    bool open (const char* utf8Path);
    bool isOpen() const noexcept { return handle >= 0; }
    void append (const char* data, unsigned long numBytes);
    void close();

private:
    long handle = -1;
};
} // namespace kestrune::platform
