/*
 * Turns an address into the origin a page's location.origin would report, and builds a script
 * guard that compares against that origin. addressOrigin splits off the scheme and cuts the
 * authority at the first path, query, fragment or backslash. It then drops a user part, separates
 * host from port (bracketed hosts included), lower-cases, drops a default port, and finally checks
 * the result with isPlainOrigin so appOriginCheck can quote it as it is.
 */
#include "webview/channel/AppOrigin.h"

#include <algorithm>
#include <cctype>

namespace kestrune::web
{
namespace
{
// Lower-cases byte by byte with tolower; the unsigned char cast keeps bytes above 127 from
// reaching tolower as negative values.
std::string lowerCase (std::string_view text)
{
    std::string lower (text);
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return lower;
}

// A scheme must start with a letter and hold only letters, digits, '+', '-' and '.'; an empty
// scheme, as in "://x", fails at once.
bool isSchemeText (std::string_view scheme)
{
    if (scheme.empty() || ! std::isalpha ((unsigned char) scheme.front()))
        return false;

    return std::all_of (scheme.begin(), scheme.end(), [] (unsigned char c)
                        { return std::isalnum (c) || c == '+' || c == '-' || c == '.'; });
}

// Ports are compared as text: for "http" only exactly "80" is dropped.
bool isDefaultPort (const std::string& scheme, std::string_view port)
{
    return ((scheme == "http" || scheme == "ws") && port == "80") || ((scheme == "https" || scheme == "wss") && port == "443");
}
} // namespace

std::optional<std::string> addressOrigin (std::string_view address)
{
    // The first "://" separates scheme from the rest; "about:blank" or "data:,x" has none and
    // gives nothing.
    const auto schemeEnd = address.find ("://");

    if (schemeEnd == std::string_view::npos || ! isSchemeText (address.substr (0, schemeEnd)))
        return std::nullopt;

    const auto scheme = lowerCase (address.substr (0, schemeEnd));
    auto authority = address.substr (schemeEnd + 3);
    authority = authority.substr (0, authority.find_first_of ("/?#\\"));

    if (const auto at = authority.rfind ('@'); at != std::string_view::npos)
        authority.remove_prefix (at + 1);

    std::string_view host = authority, port;

    // A bracketed host keeps its brackets and may hold colons; after ']' only nothing or ':' and a
    // port may follow, so "[::1]x" gives nothing.
    if (! authority.empty() && authority.front() == '[')
    {
        const auto close = authority.find (']');
        if (close == std::string_view::npos)
            return std::nullopt;

        host = authority.substr (0, close + 1);
        const auto rest = authority.substr (close + 1);
        if (! rest.empty() && rest.front() != ':')
            return std::nullopt;
        // "[::1]:" leaves an empty port, which then counts as no port.
        port = rest.empty() ? rest : rest.substr (1);
    }
    else if (const auto colon = authority.find (':'); colon != std::string_view::npos)
    {
        host = authority.substr (0, colon);
        port = authority.substr (colon + 1);
    }

    // File addresses give nothing even with a host; an empty port passes all_of, while a port with
    // any non-digit, such as "80a", gives nothing.
    if (host.empty() || scheme == "file" || ! std::all_of (port.begin(), port.end(), [] (unsigned char c) { return std::isdigit (c); }))
        return std::nullopt;

    auto origin = scheme + "://" + lowerCase (host);

    if (! port.empty() && ! isDefaultPort (scheme, port))
        origin += ":" + std::string (port);

    // The host may still hold spaces, quotes or other bytes that isPlainOrigin rejects; such an
    // address gives nothing rather than an origin that could not be quoted.
    if (! isPlainOrigin (origin))
        return std::nullopt;

    return origin;
}

// Accepts only bytes from '!' to '~' other than '"' and '\'; the empty text is refused.
bool isPlainOrigin (std::string_view origin)
{
    return ! origin.empty()
        && std::all_of (origin.begin(), origin.end(), [] (char c) { return c > ' ' && c < 127 && c != '"' && c != '\\'; });
}

// The origin comparison alone is not relied on to exclude about: documents; the protocol test
// rejects them separately.
std::string appOriginCheck (std::string_view origin)
{
    // No line break: the script's own lines keep their numbers in error messages.
    return "if (window.location.origin !== \"" + std::string (origin)
         + "\" || window.location.protocol === \"about:\") throw \"not the app's page\";";
}
} // namespace kestrune::web
