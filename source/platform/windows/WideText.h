#pragma once

#include <string>

namespace kestrune::platform::windows
{
// Conversions between the UTF-8 text the program uses and the UTF-16 text of the wide
// Win32 calls.
std::wstring toWide (const char* utf8);
std::string toUtf8 (const wchar_t* wide, int length);
} // namespace kestrune::platform::windows
