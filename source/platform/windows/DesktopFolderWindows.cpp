#include "platform/DesktopFolder.h"

#include "platform/Environment.h"

namespace kestrune::platform
{
std::optional<std::string> desktopFolder()
{
    // Appended as it stands to whatever separators USERPROFILE holds.
    if (const auto profile = userProfileFolder())
        return *profile + "/Desktop";
    return std::nullopt;
}
} // namespace kestrune::platform
