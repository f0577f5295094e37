#include "platform/ModuleFile.h"

#include "platform/windows/WideText.h"

#include <windows.h>

#include <vector>

namespace kestrune::platform
{
std::string currentModuleFile()
{
    // The module that holds this function: the VST3 module inside a host, else the program.
    HMODULE module = nullptr;
    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR> (&currentModuleFile), &module))
        return {};

    // Long paths do not fit MAX_PATH; the call cuts them and says so by filling the buffer.
    std::vector<wchar_t> buffer (MAX_PATH);
    for (;;)
    {
        const DWORD length = GetModuleFileNameW (module, buffer.data(), (DWORD) buffer.size());
        if (length == 0)
            return {};
        if (length < buffer.size())
            return windows::toUtf8 (buffer.data(), (int) length);
        if (buffer.size() >= 32768)
            return {};
        buffer.resize (buffer.size() * 2);
    }
}
} // namespace kestrune::platform
