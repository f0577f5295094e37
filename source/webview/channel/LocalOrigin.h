#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::web
{
// The scheme and origin under which a view's own resources are served.
inline constexpr const char* localScheme = "kestrune";
inline constexpr const char* localOrigin = "kestrune://app";

// The part of a request address after the local origin, beginning with "/" (query
// included); the origin alone gives "/". Nothing when the address is not on exactly this
// origin: "kestrune://app-secrets/x" or "kestrune://app.evil/" are other origins.
std::optional<std::string> localRequestPath (std::string_view address);
} // namespace kestrune::web
