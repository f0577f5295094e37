/*
 * Decides which documents of one web view belong to the app's origin and confines scripts to them.
 * adopt fixes that origin once, and scripts added before then wait in a list until it is known.
 * Each installed script is limited by an allow pattern of scheme and host, and prefixed with a
 * check that also compares the port. The load-changed handler records whether each committed
 * document is the app's, and a web process's end clears that until the next commit, so showsApp
 * only reads state kept by these signals.
 */
#include "webview/helper/OriginPolicy.h"

#include "webview/channel/AppOrigin.h"

namespace kestrune::web::helper
{
// Gives an origin only for an address with a non-empty host, not a file: one, that passes
// isPlainOrigin and does not serialise as "null"; anything else yields nothing.
std::optional<std::string> originOf (const char* address)
{
    if (address == nullptr)
        return std::nullopt;

    auto* origin = webkit_security_origin_new_for_uri (address);
    if (origin == nullptr)
        return std::nullopt;

    std::optional<std::string> text;

    if (auto* serialised = webkit_security_origin_to_string (origin))
    {
        // Opaque origins serialise as "null"; about:, data: and file: have no host of their own.
        const auto* host = webkit_security_origin_get_host (origin);
        const auto* protocol = webkit_security_origin_get_protocol (origin);
        if (host != nullptr && *host != '\0' && g_strcmp0 (protocol, "file") != 0 && isPlainOrigin (serialised)
            && std::string (serialised) != "null")
            text = serialised;

        g_free (serialised);
    }

    webkit_security_origin_unref (origin);
    return text;
}

OriginPolicy::OriginPolicy (WebKitWebView* viewToUse, WebKitUserContentManager* manager)
    : view (viewToUse), contentManager (manager)
{
    g_signal_connect (view, "load-changed", G_CALLBACK (+[] (WebKitWebView* source, WebKitLoadEvent event, gpointer self)
    {
        auto& policy = *static_cast<OriginPolicy*> (self);
        // Set anew on every commit, so moving to another site or to about:blank makes showsApp
        // false until an app document commits again.
        if (event == WEBKIT_LOAD_COMMITTED)
            policy.committedIsApp = policy.isAppAddress (webkit_web_view_get_uri (source));
    }), this);

    // The document is gone with its process; the page loaded again commits anew.
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (+[] (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
    {
        static_cast<OriginPolicy*> (self)->committedIsApp = false;
    }), this);
}

OriginPolicy::~OriginPolicy()
{
    g_signal_handlers_disconnect_by_data (view, this);
}

bool OriginPolicy::adopt (const std::string& address)
{
    // The first adopted origin is final: later calls return true without looking at their address.
    if (appOrigin.has_value())
        return true;

    const auto origin = originOf (address.c_str());
    if (! origin.has_value())
        return false;

    appOrigin = origin;

    // The pattern matches scheme and host; the check in front of each script adds the port.
    const auto schemeEnd = origin->find ("://");
    auto host = origin->substr (schemeEnd + 3);
    if (host.front() != '[')
        host = host.substr (0, host.find (':'));
    allowPattern = origin->substr (0, schemeEnd + 3) + host + "/*";

    for (const auto& script : waiting)
        install (script);

    // From now on addScript installs at once, so nothing is added to this list again.
    waiting.clear();
    return true;
}

void OriginPolicy::addScript (const std::string& source, WebKitUserContentInjectedFrames frames, const std::string& worldName)
{
    Script script { source, frames, worldName };

    if (appOrigin.has_value())
        install (script);
    else
        waiting.push_back (std::move (script));
}

void OriginPolicy::install (const Script& script)
{
    // WebKit reads the allow list up to its null entry.
    const char* const allowList[] = { allowPattern.c_str(), nullptr };
    const auto source = guarded (script.source);

    auto* userScript = script.worldName.empty()
                         ? webkit_user_script_new (source.c_str(), script.frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr)
                         : webkit_user_script_new_for_world (source.c_str(), script.frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                             script.worldName.c_str(), allowList, nullptr);
    webkit_user_content_manager_add_script (contentManager, userScript);
    webkit_user_script_unref (userScript);
}

bool OriginPolicy::showsApp() const
{
    return committedIsApp;
}

bool OriginPolicy::isAppAddress (const char* address) const
{
    if (! appOrigin.has_value() || address == nullptr)
        return false;

    // about:blank and about:srcdoc take the origin of the page that made them.
    if (g_str_has_prefix (address, "about:"))
        return false;

    // An address without an origin gives nothing, which never equals the set app origin.
    return originOf (address) == appOrigin;
}

std::string OriginPolicy::guarded (const std::string& script) const
{
    // Before any origin is adopted, every script only throws.
    return appOrigin.has_value() ? appOriginCheck (*appOrigin) + script : std::string ("throw \"not the app's page\";");
}
} // namespace kestrune::web::helper
