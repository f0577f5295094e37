#pragma once

#include <optional>
#include <string>
#include <string_view>

// The app's own origin: the one origin whose documents the plug-in's scripts serve.
namespace kestrune::web
{
// The origin of an address with a host ("scheme://host[:port]"), as a page's location.origin
// gives it for ordinary addresses: scheme and host in lower case, without user part, and
// without the default port of http, https, ws or wss. Nothing for an address without a host
// (about:, data:, file:) or with a character that an origin cannot hold.
std::optional<std::string> addressOrigin (std::string_view address);

// True when the text can stand between double quotes in a script as it is: printable ASCII
// without quote or backslash, as every serialised origin is.
bool isPlainOrigin (std::string_view origin);

// A statement to put in front of a script so that it runs only in a document of this origin,
// and in no about: document: anywhere else it throws before the script begins. It reads only
// what no page can redefine (window.location), and keeps the script's line numbers and
// value. The origin must be plain (isPlainOrigin).
std::string appOriginCheck (std::string_view origin);
} // namespace kestrune::web
