#include "webview/channel/LocalOrigin.h"

namespace kestrune::web
{
std::optional<std::string> localRequestPath (std::string_view address)
{
    const std::string_view origin (localOrigin);

    if (address.substr (0, origin.size()) != origin)
        return std::nullopt;

    const auto rest = address.substr (origin.size());

    if (rest.empty())
        return std::string ("/");

    // The host ends at a path, query or fragment; anything else continues another host name
    // or adds a port or user part.
    switch (rest.front())
    {
        case '/': return std::string (rest);
        case '?':
        case '#': return "/" + std::string (rest);
        default:  return std::nullopt;
    }
}
} // namespace kestrune::web
