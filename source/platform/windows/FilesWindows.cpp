#include "platform/Files.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <cstdint>

namespace kestrune::platform
{
namespace
{
// Kernel handles carry only 32 significant bits on 64-bit Windows, so they fit the
// portable handle member and come back by sign extension.
HANDLE toHandle (long handle) { return reinterpret_cast<HANDLE> ((std::intptr_t) handle); }
long fromHandle (HANDLE handle) { return (long) reinterpret_cast<std::intptr_t> (handle); }

thread_local unsigned long lastError = 0;
} // namespace

// The C library and std::filesystem of MinGW do not follow links when they make a path
// canonical; the name of the opened file does. The name comes as "\\?\C:\..." or
// "\\?\UNC\server\...", given back in the usual form.
std::string realPath (const std::string& utf8Path)
{
    const HANDLE file = CreateFileW (windows::toWide (utf8Path.c_str()).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr); // a folder opens too
    if (file == INVALID_HANDLE_VALUE)
        return {};

    std::wstring name (MAX_PATH, L'\0');
    auto length = GetFinalPathNameByHandleW (file, name.data(), (DWORD) name.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size())
    {
        name.resize (length);
        length = GetFinalPathNameByHandleW (file, name.data(), (DWORD) name.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle (file);

    if (length == 0 || length >= name.size())
        return {};
    name.resize (length);

    if (name.rfind (L"\\\\?\\UNC\\", 0) == 0)
        name.replace (0, 8, L"\\\\");
    else if (name.rfind (L"\\\\?\\", 0) == 0)
        name.erase (0, 4);
    return windows::toUtf8 (name.data(), (int) name.size());
}

unsigned long lastFileError() { return lastError; }

std::string describeFileError (unsigned long code)
{
    char text[256] {};
    const auto length = FormatMessageA (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD) code,
                                        0, text, (DWORD) sizeof (text), nullptr);
    std::string description (text, length);
    while (! description.empty() && (description.back() == '\n' || description.back() == '\r' || description.back() == '.'))
        description.pop_back();
    return description.empty() ? "error " + std::to_string (code) : description;
}

void moveToOldCopy (const std::string& utf8Path)
{
    MoveFileExW (windows::toWide (utf8Path.c_str()).c_str(), windows::toWide ((utf8Path + ".old").c_str()).c_str(),
                 MOVEFILE_REPLACE_EXISTING);
}

bool isExistingFile (const char* utf8Path)
{
    if (utf8Path == nullptr || *utf8Path == '\0')
        return false;

    const auto attributes = GetFileAttributesW (windows::toWide (utf8Path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

AppendOnlyFile::~AppendOnlyFile() { close(); }

bool AppendOnlyFile::open (const char* utf8Path)
{
    close();

    if (utf8Path == nullptr || *utf8Path == '\0')
        return false;

    // Append access only: every WriteFile lands at the current end of the file as one piece,
    // also when other processes append to it at the same time.
    const HANDLE file = CreateFileW (windows::toWide (utf8Path).c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        lastError = GetLastError();
        return false;
    }

    handle = fromHandle (file);
    return true;
}

bool AppendOnlyFile::openEmptied (const char* utf8Path)
{
    close();

    if (utf8Path == nullptr || *utf8Path == '\0')
        return false;

    // A link at the name is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and then
    // refused; nothing is emptied before the file is known to be a plain file on disk.
    const HANDLE file = CreateFileW (windows::toWide (utf8Path).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        lastError = GetLastError();
        return false;
    }

    BY_HANDLE_FILE_INFORMATION info {};
    const bool plainFile = GetFileType (file) == FILE_TYPE_DISK
                           && GetFileInformationByHandle (file, &info)
                           && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (! plainFile || ! SetEndOfFile (file))
    {
        lastError = plainFile ? GetLastError() : (unsigned long) ERROR_INVALID_PARAMETER;
        CloseHandle (file);
        return false;
    }

    handle = fromHandle (file);
    return true;
}

void AppendOnlyFile::append (const char* data, unsigned long numBytes)
{
    if (handle < 0)
        return;

    while (numBytes > 0)
    {
        DWORD written = 0;
        if (! WriteFile (toHandle (handle), data, (DWORD) numBytes, &written, nullptr) || written == 0)
            return;
        data += written;
        numBytes -= written;
    }
}

std::uint64_t AppendOnlyFile::size() const
{
    LARGE_INTEGER fileSize {};
    if (handle < 0 || ! GetFileSizeEx (toHandle (handle), &fileSize))
        return 0;
    return (std::uint64_t) fileSize.QuadPart;
}

void AppendOnlyFile::close()
{
    if (handle >= 0)
        CloseHandle (toHandle (handle));
    handle = -1;
}
} // namespace kestrune::platform
