/*
 * Serves the local URI scheme from per-view resource callbacks. setLocalResourceSource stores a
 * pointer to a view's FetchResource as object data on its WebKitWebView. registerLocalScheme
 * installs handleRequest for the whole context; for each request it looks up the requesting view's
 * source and calls it with the request path. It answers with the returned bytes and MIME type, or
 * with an empty 404.
 */
#include "webbridge/webview/LocalScheme.h"

#include <cstring>
#include <string>

namespace kestrune::web
{
namespace
{
constexpr const char* sourceKey = "kestrune-local-resource-source";

const WebView::Options::FetchResource* sourceOf (WebKitWebView* view)
{
    if (view == nullptr)
        return nullptr;

    // Null when no source was set or it was cleared by passing null.
    return static_cast<const WebView::Options::FetchResource*> (g_object_get_data (G_OBJECT (view), sourceKey));
}

// Everything after the origin, query included, beginning with "/".
std::string requestPath (WebKitURISchemeRequest* request)
{
    const std::string uri = webkit_uri_scheme_request_get_uri (request);
    const auto originLength = std::strlen (localOrigin);

    if (uri.compare (0, originLength, localOrigin) != 0 || uri.size() == originLength)
        return "/";

    return uri.substr (originLength);
}

void respond (WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body, const std::string& mimeType)
{
    // The stream reads from the body, so the body stays valid while the response uses it; the
    // caller still drops its own reference.
    auto* stream = g_memory_input_stream_new_from_bytes (body);
    auto* response = webkit_uri_scheme_response_new (stream, (gint64) g_bytes_get_size (body));
    webkit_uri_scheme_response_set_status (response, (guint) status, reason);

    if (! mimeType.empty())
        webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());

    webkit_uri_scheme_request_finish_with_response (request, response);
    // Both local references are dropped once the request has been finished with the response.
    g_object_unref (response);
    g_object_unref (stream);
}

void handleRequest (WebKitURISchemeRequest* request, gpointer)
{
    std::optional<WebView::Options::Resource> resource;

    // A view without a source, or whose function is empty, leaves resource unset and gets a 404.
    if (const auto* source = sourceOf (webkit_uri_scheme_request_get_web_view (request)); source != nullptr && *source)
        resource = (*source) (requestPath (request));

    if (! resource.has_value())
    {
        // Even a 404 needs a body stream, so an empty one is made.
        auto* empty = g_bytes_new (nullptr, 0);
        respond (request, 404, "Not Found", empty, "text/plain");
        g_bytes_unref (empty);
        return;
    }

    auto* body = g_bytes_new (resource->data.data(), resource->data.size());
    respond (request, 200, "OK", body, resource->mimeType);
    g_bytes_unref (body);
}
} // namespace

void registerLocalScheme (WebKitWebContext* context)
{
    // No user data is passed: the handler finds each source through the requesting view.
    webkit_web_context_register_uri_scheme (context, localScheme, handleRequest, nullptr, nullptr);

    // A secure, CORS-enabled origin: module scripts, fetch and storage work as on https.
    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, localScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, localScheme);
}

void setLocalResourceSource (WebKitWebView* view, const WebView::Options::FetchResource* source)
{
    // Stored without a destroy notify, so nothing here frees it; the caller must clear it before
    // the source goes away.
    g_object_set_data (G_OBJECT (view), sourceKey, const_cast<WebView::Options::FetchResource*> (source));
}
} // namespace kestrune::web
