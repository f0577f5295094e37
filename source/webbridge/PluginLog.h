#pragma once

// The bridge's own best-effort trace file, "kestrune_plugin_log.txt" in the temporary
// folder. The first call of the process empties the file and writes a header line; every
// call then writes the formatted text as one flushed line. When the folder is unknown or
// the file cannot be opened, every call of the process stays silent. Message thread only.
void pluginLog (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;
