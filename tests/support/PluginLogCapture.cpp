#include "support/PluginLogCapture.h"

#include "support/LogFileLines.h"
#include "support/TestEnvironment.h"

namespace kestrune
{
namespace
{
// Where the entries not yet taken begin: after the header line, once it is there.
std::int64_t entriesStart = -1;
} // namespace

std::vector<std::string> PluginLogCapture::takeNewLines()
{
    const auto file = testing_support::processScratchFolder().getChildFile ("kestrune_plugin_log.txt");

    if (entriesStart < 0)
    {
        const auto headerEnd = file.loadFileAsString().indexOfChar ('\n'); // the header is ASCII
        if (headerEnd < 0)
            return {};
        entriesStart = headerEnd + 1;
    }

    return testing_support::readLogLines (file, entriesStart, &entriesStart);
}
} // namespace kestrune
