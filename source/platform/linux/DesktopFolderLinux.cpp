#include "platform/DesktopFolder.h"

#include "platform/Environment.h"

#include <fstream>
#include <sys/stat.h>

namespace kestrune::platform
{
namespace
{
bool isFolder (const std::string& path)
{
    struct stat info {};
    return ! path.empty() && stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

void skipBlanks (const std::string& line, std::size_t& i)
{
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
}

// The value of one line `XDG_DESKTOP_DIR="$HOME/Desktop"` as the shell that xdg-user-dir
// sources the file with would give it: double quotes with backslash escapes, or a bare
// word; $HOME or ${HOME} at its start stands for the home folder. Nothing for any other
// line, or a value that is not an absolute path then.
std::optional<std::string> desktopEntry (const std::string& line, const std::string& home)
{
    static const std::string key = "XDG_DESKTOP_DIR";
    std::size_t i = 0;
    skipBlanks (line, i);
    if (line.compare (i, key.size(), key) != 0)
        return std::nullopt;
    i += key.size();
    if (i >= line.size() || line[i] != '=')
        return std::nullopt; // the shell takes no blanks around '='
    ++i;

    std::string value;
    if (i < line.size() && line[i] == '"')
    {
        bool closed = false;
        for (++i; i < line.size() && ! closed; ++i)
        {
            if (line[i] == '\\' && i + 1 < line.size())
                value += line[++i];
            else if (line[i] == '"')
                closed = true;
            else
                value += line[i];
        }
        if (! closed)
            return std::nullopt;
    }
    else
    {
        for (; i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#'; ++i)
            value += line[i];
    }

    for (const std::string variable : { "${HOME}", "$HOME" })
        if (value.compare (0, variable.size(), variable) == 0)
        {
            const auto rest = value.substr (variable.size());
            if (! rest.empty() && rest[0] != '/')
                return std::nullopt; // another variable, such as $HOMEPATH
            value = home + rest;
            break;
        }

    if (value.empty() || value[0] != '/')
        return std::nullopt;
    return value;
}

// The last entry of the file, as the last assignment is the one the shell keeps.
std::optional<std::string> xdgDesktopFolder (const std::string& home)
{
    auto configHome = getEnvironmentVariable ("XDG_CONFIG_HOME");
    if (! configHome || configHome->empty() || (*configHome)[0] != '/')
        configHome = home + "/.config";

    std::ifstream file (*configHome + "/user-dirs.dirs");
    std::optional<std::string> found;
    for (std::string line; std::getline (file, line);)
        if (auto entry = desktopEntry (line, home))
            found = std::move (entry);
    return found;
}
} // namespace

std::optional<std::string> desktopFolder()
{
    if (const auto profile = getEnvironmentVariable ("USERPROFILE"))
        return *profile + "/Desktop";

    const auto home = getEnvironmentVariable ("HOME");
    if (! home)
        return std::nullopt;

    if (const auto xdg = xdgDesktopFolder (*home); xdg && isFolder (*xdg))
        return xdg;
    if (isFolder (*home + "/Desktop"))
        return *home + "/Desktop";
    return home;
}
} // namespace kestrune::platform
