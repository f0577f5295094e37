/*
 * Converts text between UTF-8 and UTF-16 with the Win32 calls, each in two passes: one to measure
 * and one to fill. Empty, null or invalid input gives an empty string.
 */
#include "platform/windows/WideText.h"

#include <windows.h>

namespace kestrune::platform::windows
{
std::wstring toWide (const char* utf8)
{
    if (utf8 == nullptr || *utf8 == '\0')
        return {};

    // With a length of -1 the count includes the terminating zero, so it is dropped below.
    const int length = MultiByteToWideChar (CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return {};

    std::wstring wide ((size_t) length, L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8, -1, wide.data(), length);
    wide.resize ((size_t) length - 1); // without the terminating zero
    return wide;
}

std::string toUtf8 (const wchar_t* wide, int length)
{
    if (wide == nullptr || length <= 0)
        return {};

    // An explicit length counts no terminator, so the result holds only the converted text.
    const int size = WideCharToMultiByte (CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};

    std::string utf8 ((size_t) size, '\0');
    WideCharToMultiByte (CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
} // namespace kestrune::platform::windows
