#include "PluginLogCapture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
std::string makeLogFolder()
{
    char folderTemplate[] = "/tmp/kestrune-webbridge-tests-XXXXXX";
    if (mkdtemp (folderTemplate) == nullptr)
        throw std::runtime_error ("cannot make a temporary folder");
    setenv ("TEMP", folderTemplate, 1);
    return folderTemplate;
}

// Runs at static initialisation, before any test can write a log line.
const std::string logFolder = makeLogFolder();
std::size_t linesTaken = 1; // the header line
} // namespace

std::vector<std::string> PluginLogCapture::takeNewLines()
{
    std::ifstream file (logFolder + "/kestrune_plugin_log.txt", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t index = 0; std::getline (file, line); ++index)
        if (index >= linesTaken)
            lines.push_back (line);
    linesTaken += lines.size();
    return lines;
}
