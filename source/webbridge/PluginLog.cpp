/*
 * Writes the bridge's trace lines to one file in the temporary folder, which is opened and emptied
 * on the first call of the process. pluginLog takes a lock, lets openLogOnce try the file exactly
 * once, and builds the line with formatLine. formatLine caps every "%s" argument through
 * cappedText and hands each conversion to snprintf through appendFormatted. startNewFileWhenFull
 * may then start a new file before the line is appended. The three file-scope variables are
 * touched only under that lock. After a failed open, openingAttempted stays true and logFile stays
 * closed, so every later call returns at once.
 */
#include "webbridge/PluginLog.h"

#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "shared/LogLine.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace kestrune
{
namespace
{
// Set before the first attempt, so a failure is reported once and the open is never retried.
bool openingAttempted = false;
platform::AppendOnlyFile logFile;
std::string logPath;

// Formats one %-conversion (with '*' widths already replaced) into out.
template <typename Value>
void appendFormatted (std::string& out, const std::string& directive, Value value)
{
    char small[128];
    // snprintf returns the length the whole result needs, so one call either fits into the
    // 128-byte buffer or says how big a second buffer must be; a 300-byte result returns 300, and
    // the second call gets 301 bytes, one of them for the terminating zero.
    const int length = std::snprintf (small, sizeof (small), directive.c_str(), value);
    // A negative result means snprintf failed, and the conversion then adds nothing.
    if (length < 0)
        return;
    if ((std::size_t) length < sizeof (small))
    {
        out.append (small, (std::size_t) length);
        return;
    }
    std::string large ((std::size_t) length + 1, '\0');
    std::snprintf (large.data(), large.size(), directive.c_str(), value);
    out.append (large.data(), (std::size_t) length);
}

// A text argument, cut to maxPluginLogValueBytes with a marker.
std::string cappedText (const char* text, int precision)
{
    if (text == nullptr)
        text = "(null)";
    // A precision limits how far the text is read, so the argument need not be zero-terminated
    // within it; keep is the prefix length, within maxPluginLogValueBytes, that utf8PrefixLength
    // allows.
    const std::size_t length = precision >= 0 ? strnlen (text, (std::size_t) precision) : std::strlen (text);
    const auto keep = utf8PrefixLength (text, length, maxPluginLogValueBytes);
    std::string result (text, keep);
    if (keep < length)
    {
        char marker[64];
        // writeCutMarker is given length - keep, the count of bytes dropped, and its return value
        // is the number of marker bytes appended.
        result.append (marker, writeCutMarker (marker, sizeof (marker), length - keep));
    }
    return result;
}

// printf, except that every "%s" argument is capped. Handles the C conversions with their
// flags, widths, precisions and length modifiers.
std::string formatLine (const char* format, va_list args)
{
    std::string out;
    for (const char* p = format; *p != '\0';)
    {
        if (*p != '%')
        {
            // Literal text up to the next '%' (or to the end) is copied in one append.
            const char* next = std::strchr (p, '%');
            const auto runLength = next != nullptr ? (std::size_t) (next - p) : std::strlen (p);
            out.append (p, runLength);
            p += runLength;
            continue;
        }

        ++p;
        if (*p == '%')
        {
            out += '%';
            ++p;
            continue;
        }

        // The directive is rebuilt piece by piece so that a '*' width or precision is replaced by
        // the number read from args; snprintf then never sees a '*' and needs no extra arguments.
        std::string directive ("%");
        while (*p != '\0' && std::strchr ("-+ #0", *p) != nullptr)
            directive += *p++;
        if (*p == '*')
        {
            // A '*' width reads its int before the conversion's own argument, which is the order C
            // uses.
            directive += std::to_string (va_arg (args, int));
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            directive += *p++;

        // A negative precision from '*' counts as none, as in C.
        int precision = -1;
        // The precision is kept for cappedText as well as written into the directive; "%.*s" with
        // 5 gives precision 5 and the directive "%.5s", while -3 gives -1 and no precision at all.
        if (*p == '.')
        {
            ++p;
            precision = 0;
            if (*p == '*')
            {
                precision = std::max (va_arg (args, int), -1);
                ++p;
            }
            else
                while (*p >= '0' && *p <= '9')
                    precision = precision * 10 + (*p++ - '0');
            if (precision >= 0)
                directive += "." + std::to_string (precision);
        }

        // The length modifier is collected as text and chooses the va_arg type below; "h" and "hh"
        // fall to the int and unsigned branches, which are the promoted types.
        std::string length;
        while (*p != '\0' && std::strchr ("hljztL", *p) != nullptr)
            length += *p++;
        const char conversion = *p;
        // A format that ends inside a directive stops the output there, and the partial directive
        // is dropped.
        if (conversion == '\0')
            break;
        ++p;

        const std::string full = directive + length + conversion;
        switch (conversion)
        {
            case 's':
            {
                // The text is capped before it is formatted, so the width and precision in the
                // directive apply to the capped copy with its marker.
                const auto text = cappedText (va_arg (args, const char*), precision);
                appendFormatted (out, directive + "s", text.c_str());
                break;
            }
            case 'd': case 'i':
                // Each length modifier selects the type the caller's argument was passed as, which
                // keeps later arguments in line; full keeps the modifier, so snprintf reads the
                // same type.
                if (length == "l") appendFormatted (out, full, va_arg (args, long));
                else if (length == "ll") appendFormatted (out, full, va_arg (args, long long));
                else if (length == "z" || length == "t") appendFormatted (out, full, va_arg (args, std::ptrdiff_t));
                else if (length == "j") appendFormatted (out, full, va_arg (args, std::intmax_t));
                else appendFormatted (out, full, va_arg (args, int));
                break;
            case 'u': case 'x': case 'X': case 'o':
                if (length == "l") appendFormatted (out, full, va_arg (args, unsigned long));
                else if (length == "ll") appendFormatted (out, full, va_arg (args, unsigned long long));
                else if (length == "z" || length == "t") appendFormatted (out, full, va_arg (args, std::size_t));
                else if (length == "j") appendFormatted (out, full, va_arg (args, std::uintmax_t));
                else appendFormatted (out, full, va_arg (args, unsigned));
                break;
            case 'c':
                appendFormatted (out, directive + "c", va_arg (args, int));
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                if (length == "L") appendFormatted (out, full, va_arg (args, long double));
                else appendFormatted (out, directive + conversion, va_arg (args, double));
                break;
            case 'p':
                appendFormatted (out, directive + "p", va_arg (args, void*));
                break;
            // The pointer is taken off args only so that later arguments stay in line.
            case 'n':
                (void) va_arg (args, void*); // writes nothing back
                break;
            default:
                out += full; // not a conversion: kept as written
                break;
        }
    }
    return out;
}

void sayUnavailable (const std::string& reason)
{
    // Goes to the platform's debug output, which is the only channel left when the file cannot be
    // used.
    const auto message = "[Kestrune] plug-in log unavailable: " + reason + "\n";
    platform::writeDebugOutput (message.c_str());
}

void openLogOnce()
{
    if (openingAttempted)
        return;
    openingAttempted = true;

    // An unset or empty temporary folder leaves the log closed for the rest of the process.
    const auto folder = platform::temporaryFolder();
    if (! folder || folder->empty())
    {
        sayUnavailable ("no temporary folder is set");
        return;
    }

    logPath = *folder + platform::pathSeparator() + "kestrune_plugin_log.txt";
    // openEmptied truncates any earlier file, so each process begins a fresh log.
    if (! logFile.openEmptied (logPath.c_str()))
    {
        sayUnavailable ("cannot open " + logPath + " (" + platform::describeFileError (platform::lastFileError()) + ")");
        return;
    }

    // The header is appended directly, with no formatting and no size check, because the file has
    // just been emptied.
    const std::string header = std::string ("=== Kestrune Plugin Log (polling approach) ===") + platform::lineEnd();
    logFile.append (header.data(), (unsigned long) header.size());
}

// A full log is moved to "<name>.old" and a new one started, so the file stays bounded.
void startNewFileWhenFull (std::size_t nextLineBytes)
{
    // With maxPluginLogBytes at 8388608, a 100-byte line on a file of 8388600 bytes gives 8388700
    // and starts a new file; a single line bigger than the limit still goes into the fresh file.
    if (logFile.size() + nextLineBytes <= maxPluginLogBytes)
        return;
    logFile.close();
    // If the reopen fails, logFile stays closed, and later calls return at the isOpen check in
    // pluginLog.
    platform::moveToOldCopy (logPath);
    logFile.openEmptied (logPath.c_str());
}
} // namespace

void pluginLog (const char* format, ...)
{
    // Local page files are served from a thread of their own, which logs too.
    static std::mutex logMutex;
    // The lock also covers the one-time open and the file rotation, so two threads never open or
    // move the file at the same time.
    const std::lock_guard<std::mutex> lock (logMutex);

    openLogOnce();
    // A null format writes nothing, not even an empty line.
    if (! logFile.isOpen() || format == nullptr)
        return;

    va_list args;
    va_start (args, format);
    auto line = formatLine (format, args);
    va_end (args);
    // The line end is counted in the size given to startNewFileWhenFull.
    line += platform::lineEnd();

    startNewFileWhenFull (line.size());
    logFile.append (line.data(), (unsigned long) line.size());
}
} // namespace kestrune
