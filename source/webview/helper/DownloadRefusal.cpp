/*
 * Keeps a WebKit view from saving files by hooking three signals. Response decisions that would
 * save are ignored, and downloads the context starts for this view are cancelled. A committed load
 * resets the per-page count. refusedInPage counts refusals in the current page: the first logs its
 * address, later ones only count, and pageLeft logs the total when the page changes or the object
 * is destroyed.
 */
#include "webview/helper/DownloadRefusal.h"

#include <libsoup/soup.h>

#include <utility>

namespace kestrune::web::helper
{
namespace
{
// A Content-Disposition value starting with "attachment" in any case after leading blanks counts,
// so "  Attachment; filename=x" does while "inline" does not.
bool isAttachment (WebKitURIResponse* response)
{
    auto* headers = webkit_uri_response_get_http_headers (response);
    if (headers == nullptr)
        return false;

    const char* disposition = soup_message_headers_get_one (headers, "Content-Disposition");
    if (disposition == nullptr)
        return false;

    while (*disposition == ' ' || *disposition == '\t')
        ++disposition;

    return g_ascii_strncasecmp (disposition, "attachment", 10) == 0;
}
} // namespace

DownloadRefusal::DownloadRefusal (WebKitWebView* viewToUse, Log logToUse)
    : view (viewToUse), context (webkit_web_view_get_context (viewToUse)), log (std::move (logToUse))
{
    // Each handler gets this as its data, which the destructor uses to disconnect them all.
    g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), this);
    g_signal_connect (context, "download-started", G_CALLBACK (onDownloadStarted), this);
    // Only a committed load means the shown page changed; a load that fails before commit keeps
    // the count.
    g_signal_connect (view, "load-changed", G_CALLBACK (+[] (WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<DownloadRefusal*> (self)->pageLeft();
    }), this);
}

DownloadRefusal::~DownloadRefusal()
{
    // Disconnecting first means no handler runs on a destroyed object; pageLeft then logs the
    // count for the page still shown.
    g_signal_handlers_disconnect_by_data (view, this);
    g_signal_handlers_disconnect_by_data (context, this);
    pageLeft();
}

gboolean DownloadRefusal::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    // Navigation and new-window decisions go on to other handlers and default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION (decision);
    auto* response = webkit_response_policy_decision_get_response (responseDecision);

    // A response passes only when it is no attachment and its type can be displayed; any other is
    // refused.
    if (! isAttachment (response) && webkit_response_policy_decision_is_mime_type_supported (responseDecision))
        return FALSE; // shown as usual

    static_cast<DownloadRefusal*> (self)->refuse ("a response to save", webkit_uri_response_get_uri (response));
    // Returning TRUE marks the decision as handled, so neither another handler nor the default
    // acts on it.
    webkit_policy_decision_ignore (decision);
    return TRUE;
}

void DownloadRefusal::onDownloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto& refusal = *static_cast<DownloadRefusal*> (self);

    // The context may serve other views.
    if (webkit_download_get_web_view (download) != refusal.view)
        return;

    // Before a destination is chosen: nothing is written.
    webkit_download_cancel (download);

    // The request may be missing; refuse then shows "(no address)".
    auto* request = webkit_download_get_request (download);
    refusal.refuse ("a download", request != nullptr ? webkit_uri_request_get_uri (request) : nullptr);
}

void DownloadRefusal::refuse (const char* what, const char* address)
{
    // The post-increment counts every refusal, but only the first in a page gets past this test.
    if (refusedInPage++ > 0)
        return;

    std::string shown = address != nullptr ? address : "(no address)";
    // Long addresses are cut to 200 characters plus "...", so a 500-character address logs 203
    // characters.
    if (shown.size() > 200)
        shown = shown.substr (0, 200) + "...";

    // Control characters become '?', so a newline in an address cannot split the log line.
    for (auto& c : shown)
        if ((unsigned char) c < ' ')
            c = '?';

    log ("Refused " + std::string (what) + " (the view saves no files): " + shown + "; more in this page are counted");
}

void DownloadRefusal::pageLeft()
{
    // A total is logged only when more than the first refusal was counted, since a single one was
    // already reported.
    if (refusedInPage > 1)
        log ("Refused " + std::to_string (refusedInPage) + " downloads in all in the page that was left");

    refusedInPage = 0;
}
} // namespace kestrune::web::helper
