#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune
{
// The bridge's own best-effort trace file, "kestrune_plugin_log.txt" in the temporary
// folder. The first call of the process empties the file and writes a header line; every
// call then writes the formatted text as one line, at once. When the folder is unknown or
// the file cannot be opened, this is said once on standard error and every call of the
// process stays silent. A link or anything but a regular file at the log's name is not
// used. Any thread but the audio thread may write (a lock keeps lines whole).
//
// Each text argument ("%s") is kept up to maxPluginLogValueBytes and the rest replaced by
// a marker saying how much was cut; past maxPluginLogBytes the file is moved to
// "kestrune_plugin_log.txt.old" and a new one begun.
void pluginLog (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

constexpr std::size_t maxPluginLogValueBytes = 16 * 1024;
constexpr std::uint64_t maxPluginLogBytes = 8 * 1024 * 1024;
} // namespace kestrune
