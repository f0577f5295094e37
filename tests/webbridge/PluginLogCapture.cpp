/*
 * Rereads the whole plug-in log in the process scratch folder on each call and returns only the
 * lines past a running count. The count starts past the first line and grows by each batch
 * returned.
 */
#include "PluginLogCapture.h"

#include "support/TestEnvironment.h"

#include <fstream>

using namespace kestrune;

namespace
{
std::size_t linesTaken = 1; // the header line
} // namespace

std::vector<std::string> PluginLogCapture::takeNewLines()
{
    const auto path = testing_support::processScratchFolder().getChildFile ("kestrune_plugin_log.txt");
    std::ifstream file (path.getFullPathName().toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t index = 0; std::getline (file, line); ++index)
    {
        if (! line.empty() && line.back() == '\r') // Windows text files end lines with CR LF
            line.pop_back();
        if (index >= linesTaken)
            lines.push_back (line);
    }
    linesTaken += lines.size();
    return lines;
}
