#pragma once

#include <string>

#include "support/WindowsHeaders.h"

#ifdef _WIN32
 #include <mutex>
#else
 #include <gtest/gtest.h>
#endif

namespace kestrune::testing_support
{
// Collects what this process writes to the debugger output from construction until take().
// On Windows OutputDebugStringA raises a debug-print exception that an attached debugger
// would take; a first-chance handler of the process takes it here. Elsewhere the output is
// standard error.
class DebugOutputCapture
{
public:
#ifdef _WIN32
    DebugOutputCapture()
    {
        current() = this;
        handler = AddVectoredExceptionHandler (1, &onException);
    }

    ~DebugOutputCapture() { stop(); }

    std::string take()
    {
        stop();
        std::lock_guard<std::mutex> lock (mutex);
        return captured;
    }

private:
    static constexpr DWORD printWideException = 0x4001000A; // DBG_PRINTEXCEPTION_WIDE_C

    static DebugOutputCapture*& current()
    {
        static DebugOutputCapture* capture = nullptr;
        return capture;
    }

    void stop()
    {
        if (handler != nullptr)
            RemoveVectoredExceptionHandler (handler);
        handler = nullptr;
        current() = nullptr;
    }

    static LONG CALLBACK onException (EXCEPTION_POINTERS* info)
    {
        auto* self = current();
        const auto* record = info->ExceptionRecord;
        if (self == nullptr)
            return EXCEPTION_CONTINUE_SEARCH;

        // Narrow text: length with its zero, then the text; the wide form carries the narrow
        // text as its third and fourth values.
        size_t first = 0;
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2)
            first = 0;
        else if (record->ExceptionCode == printWideException && record->NumberParameters >= 4)
            first = 2;
        else
            return EXCEPTION_CONTINUE_SEARCH;

        const auto length = (size_t) record->ExceptionInformation[first];
        const auto* text = reinterpret_cast<const char*> (record->ExceptionInformation[first + 1]);
        if (text != nullptr && length > 0)
        {
            std::lock_guard<std::mutex> lock (self->mutex);
            self->captured.append (text, length - 1);
        }
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    PVOID handler = nullptr;
    std::mutex mutex;
    std::string captured;
#else
    DebugOutputCapture() { testing::internal::CaptureStderr(); }

    ~DebugOutputCapture()
    {
        if (! taken)
            testing::internal::GetCapturedStderr();
    }

    std::string take()
    {
        taken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool taken = false;
#endif
};
} // namespace kestrune::testing_support
