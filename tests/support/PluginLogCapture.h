#pragma once

#include <string>
#include <vector>

// Reads the plug-in log that the code under test writes into the test process's scratch
// folder (TEMP points there before the first line is written).
namespace kestrune::PluginLogCapture
{
// Entries written since the previous call; the header line is never returned.
std::vector<std::string> takeNewLines();
} // namespace kestrune::PluginLogCapture
