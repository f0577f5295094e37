#pragma once

#include <string>
#include <vector>

// Points TEMP at a fresh folder before the test program's first plug-in log line, so that
// tests can read the log that the code under test writes.
namespace PluginLogCapture
{
// Lines of the plug-in log written since the previous call (the header line included on
// the first call).
std::vector<std::string> takeNewLines();
} // namespace PluginLogCapture
