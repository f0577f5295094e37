#pragma once

#include <optional>
#include <string>

namespace kestrune::platform
{
// The user's desktop folder. When USERPROFILE is set (always on Windows): its "/Desktop".
// Otherwise (Linux) the first that exists of: the folder the XDG user directories name
// (XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, by default ~/.config, read as
// xdg-user-dir reads it), $HOME/Desktop, and $HOME itself. Nothing when neither USERPROFILE
// nor HOME is set.
std::optional<std::string> desktopFolder();
} // namespace kestrune::platform
