#include "shared/DiagLog.h"

#include "platform/DebugOutput.h"
#include "platform/DesktopFolder.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "shared/BackgroundWriter.h"
#include "shared/LogLine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrune
{
namespace
{
// A longer text (only texts built without LogLine can be) is cut with a marker.
constexpr std::size_t maxLineTextBytes = 8 * 1024;

struct DiagLogFile
{
    platform::AppendOnlyFile stream;
    std::string path;
};

// Opened at most once per process, on the first line written; never on the audio thread,
// which only queues its lines. Thread-safe through the static.
DiagLogFile& getDiagLogStream()
{
    static DiagLogFile file;
    static const bool openingAttempted = []
    {
        const auto folder = diagLogPath();
        if (folder.isEmpty())
        {
            platform::writeDebugOutput ("[Kestrune] diagnostic log unavailable: neither USERPROFILE nor HOME is set\n");
            return true;
        }
        file.path = folder.toStdString();
        if (! file.stream.open (file.path.c_str()))
        {
            const auto message = "[Kestrune] diagnostic log unavailable: cannot open " + file.path + " ("
                                 + platform::describeFileError (platform::lastFileError()) + ")\n";
            platform::writeDebugOutput (message.c_str());
        }
        return true;
    }();
    juce::ignoreUnused (openingAttempted);
    return file;
}

// Moves a full log aside; another process may already have done so.
void startNewFileWhenFull (DiagLogFile& file, std::size_t nextLineBytes)
{
    if (file.stream.size() + nextLineBytes <= maxDiagLogBytes)
        return;

    file.stream.close();
    platform::AppendOnlyFile current;
    if (current.open (file.path.c_str()) && current.size() + nextLineBytes > maxDiagLogBytes)
    {
        current.close();
        platform::moveToOldCopy (file.path);
    }
    file.stream.open (file.path.c_str());
}

struct QueuedLine
{
    std::int64_t elapsedMs;
    char text[maxLineTextBytes + 64];
};

void writeQueuedLine (void*, const void* payload, std::size_t size)
{
    const auto* line = static_cast<const QueuedLine*> (payload);
    writeDiagLine (line->elapsedMs, line->text, size - offsetof (QueuedLine, text));
}

void logText (const char* text, std::size_t length)
{
    const auto elapsed = diagElapsedMs();

    // The line travels as a copy, so it can wait in the queue behind lines not yet written.
    QueuedLine line;
    line.elapsedMs = elapsed;
    auto keep = utf8PrefixLength (text, length, maxLineTextBytes);
    std::memcpy (line.text, text, keep);
    if (keep < length)
        keep += writeCutMarker (line.text + keep, sizeof (line.text) - keep, length - keep);
    BackgroundWriter::run (writeQueuedLine, nullptr, &line, offsetof (QueuedLine, text) + keep,
                           BackgroundWriter::JobKind::line);
}
} // namespace

juce::String diagLogPath()
{
    if (const auto desktop = platform::desktopFolder())
        return juce::String::fromUTF8 (desktop->c_str()) + "/kestrune-diag.log";
    return {};
}

std::int64_t diagElapsedMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}

void writeDiagLine (std::int64_t elapsedMs, const char* text, std::size_t length)
{
    auto& file = getDiagLogStream();
    if (! file.stream.isOpen())
        return;

    // The whole line goes out in one append so lines from different threads and processes
    // never mix.
    char prefix[32];
    const int prefixLength = std::snprintf (prefix, sizeof (prefix), "T=%lldms  ", (long long) elapsedMs);
    const auto* lineEnd = platform::lineEnd();
    std::string line;
    line.reserve ((size_t) prefixLength + length + std::strlen (lineEnd));
    line.append (prefix, (size_t) prefixLength).append (text, length).append (lineEnd);

    startNewFileWhenFull (file, line.size());
    file.stream.append (line.data(), (unsigned long) line.size());
}

void diagLog (const char* text)
{
    if (text == nullptr)
        text = "";
    logText (text, std::strlen (text));
}

void diagLog (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    logText (utf8, std::strlen (utf8));
}

void diagLog (const LogLine& line)
{
    logText (line.text(), line.length());
}
} // namespace kestrune
