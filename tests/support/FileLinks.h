#pragma once

#include <filesystem>
#include <string>

namespace kestrune::testing_support
{
// Makes a link at `link` that leads to the existing `target` (a file or a folder, by its
// absolute path), the way this system lets a program without special rights make one:
// - Linux: a symbolic link;
// - Windows: a junction for a folder, a symbolic link for a file (which needs developer
//   mode);
// - Wine, which makes neither (FSCTL_SET_REPARSE_POINT is not supported, and
//   CreateSymbolicLinkW reports success but makes nothing): a Unix symbolic link, made by
//   the host's ln. Wine shows it to Windows programs as the file or folder it leads to.
// Returns what went wrong, or nothing once the link leads to the target.
std::string makeLink (const std::filesystem::path& target, const std::filesystem::path& link);

// Removes a folder with all it holds, links made by makeLink included, without following
// any link out of it.
void removeTree (const std::filesystem::path& folder);
} // namespace kestrune::testing_support
