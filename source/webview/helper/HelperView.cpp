#include "webview/helper/HelperView.h"

#include "webview/channel/LocalOrigin.h"
#include "webview/helper/ViewScale.h"

#include <gtk/gtkx.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <utility>

namespace kestrune::web::helper
{
namespace
{
using channel::BodyReader;
using channel::FrameType;
using channel::FrameWriter;

// A page whose web process ends is loaded again, but not more often than this: a page
// that brings its process down at once would otherwise be restarted without end.
constexpr gint64 recoveryIntervalUs = 5 * G_USEC_PER_SEC;

// A page whose process dies this often within the window is not loaded again: it would only
// die again.
constexpr std::size_t deathsBeforeGivingUp = 5;
constexpr gint64 deathWindowUs = 60 * G_USEC_PER_SEC;

// Evaluations handed to WebKit and not yet finished. A web process that has stopped
// answering would otherwise collect every one of them; later ones are refused meanwhile.
// The plug-in keeps at most 64 waiting for an answer, so this leaves room for the scripts
// that want none, even when a stopped program's backlog comes at once.
constexpr std::size_t maxWaitingEvaluations = 256;

// The page's signal event is heard in a script world of our own, so that the page's own
// world sees no message handler (nor a window.webkit that it did not make). DOM events
// reach the listeners of every world.
constexpr const char* signalWorld = "kestrune";
constexpr const char* signalHandler = "pageSignal";

bool isSignalEventName (const std::string& name)
{
    return name.size() <= 64
        && std::all_of (name.begin(), name.end(), [] (char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

// An evaluation may finish after its view is gone, together with the link.
struct Evaluation
{
    HelperLink* link;
    std::uint64_t id;
    std::weak_ptr<std::size_t> waiting;
};

void sendEvaluationResult (HelperLink& link, std::uint64_t id, GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);
    std::string errorText, json;
    bool hasJson = false;

    // Values without JSON form (undefined, functions, symbols) come back as no value and no error.
    if (value == nullptr && ! g_error_matches (error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
        errorText = error != nullptr && error->message != nullptr ? error->message : "evaluation failed";

    g_clear_error (&error);

    if (value != nullptr)
    {
        if (auto* text = jsc_value_to_json (value, 0))
        {
            json = text;
            hasJson = true;
            g_free (text);
        }

        g_object_unref (value);
    }

    link.send (FrameWriter (FrameType::evaluationResult).u64 (id).text (errorText).u8 (hasJson ? 1 : 0).text (json).finish());
}

void discardEvaluation (GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;

    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error))
        g_object_unref (value);

    g_clear_error (&error);
}

void finishRequest (WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body, const std::string& mimeType)
{
    auto* stream = g_memory_input_stream_new_from_bytes (body);
    auto* response = webkit_uri_scheme_response_new (stream, (gint64) g_bytes_get_size (body));
    webkit_uri_scheme_response_set_status (response, (guint) status, reason);

    if (! mimeType.empty())
        webkit_uri_scheme_response_set_content_type (response, mimeType.c_str());

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
}

void finishNotFound (WebKitURISchemeRequest* request)
{
    auto* empty = g_bytes_new (nullptr, 0);
    finishRequest (request, 404, "Not Found", empty, "text/plain");
    g_bytes_unref (empty);
}

constexpr const char* viewKey = "kestrune-helper-view";
} // namespace

WebKitWebContext* HelperView::makeSharedContext()
{
    // The page's storage belongs to the plug-in, whichever program hosts it.
    auto* dataFolder = g_build_filename (g_get_user_data_dir(), "Kestrune", "WebView", nullptr);
    auto* cacheFolder = g_build_filename (g_get_user_cache_dir(), "Kestrune", "WebView", nullptr);
    auto* dataManager = webkit_website_data_manager_new ("base-data-directory", dataFolder,
                                                         "base-cache-directory", cacheFolder,
                                                         nullptr);
    g_free (dataFolder);
    g_free (cacheFolder);

    auto* context = webkit_web_context_new_with_website_data_manager (dataManager);
    g_object_unref (dataManager);
    webkit_web_context_register_uri_scheme (context, localScheme, onResourceRequest, nullptr, nullptr);

    // A secure, CORS-enabled origin: module scripts, fetch and storage work as on https.
    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, localScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, localScheme);
    return context;
}

HelperView::HelperView (HelperLink& linkToUse, WebKitWebContext* contextToUse, std::function<void()> onEndToUse)
    : link (linkToUse), context (contextToUse), onEnd (std::move (onEndToUse))
{
}

HelperView::~HelperView()
{
    cancelPendingReload();
    downloadRefusal.reset();
    originPolicy.reset();

    for (auto& [id, request] : openRequests)
        g_object_unref (request);

    if (view != nullptr)
    {
        g_object_set_data (G_OBJECT (view), viewKey, nullptr);
        g_signal_handlers_disconnect_by_data (webkit_web_view_get_user_content_manager (view), this);
        g_signal_handlers_disconnect_by_data (view, this);
    }

    // The program goes on with other views: the plug and the view in it go now, and with the
    // view its web process.
    if (plug != nullptr)
    {
        g_signal_handlers_disconnect_by_data (plug, this);
        gtk_widget_destroy (plug);
        g_object_unref (plug);
    }

    if (view != nullptr)
        g_object_unref (view);
}

bool HelperView::handle (const channel::Frame& frame)
{
    BodyReader body (frame.body);

    if (frame.type == FrameType::start)
        return view == nullptr && start (body);

    if (frame.type == FrameType::shutdown)
        return false;

    // Everything else needs the view.
    if (view == nullptr)
    {
        link.log ("frame before the view was started");
        return false;
    }

    switch (frame.type)
    {
        case FrameType::addInitScript:
            originPolicy->addScript (body.text(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
            break;

        case FrameType::navigate:
        {
            // The first address with an origin of its own is the app's.
            const auto address = body.text();
            originPolicy->adopt (address);
            webkit_web_view_load_uri (view, address.c_str());
            break;
        }

        case FrameType::evaluate:
        {
            const auto id = body.u64();
            evaluate (id, body.text());
            break;
        }

        case FrameType::resource:
            answerResource (body);
            break;

        case FrameType::resize:
        {
            const auto widthPixels = (int) body.u32();
            const auto heightPixels = (int) body.u32();
            const auto width = (int) body.u32();
            body.u32(); // the height in the editor's units: the width gives the scale
            fitViewToEditor (plug, view, widthPixels, heightPixels, width);
            break;
        }

        default:
            link.log ("unknown frame type " + std::to_string ((int) frame.type));
            return false;
    }

    if (! body.complete())
    {
        link.log ("malformed frame of type " + std::to_string ((int) frame.type));
        return false;
    }

    return true;
}

bool HelperView::start (BodyReader& body)
{
    const bool debug = body.u8() != 0;
    const auto userAgent = body.text();
    servesLocalOrigin = body.u8() != 0;
    const auto window = (Window) body.u64();
    const auto signalEvent = body.text();

    if (! body.complete() || window == 0 || ! isSignalEventName (signalEvent))
    {
        link.log ("malformed start frame");
        return false;
    }

    auto* contentManager = webkit_user_content_manager_new();
    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager, nullptr));
    g_object_unref (contentManager);
    g_object_ref_sink (view);
    g_object_set_data (G_OBJECT (view), viewKey, this);

    originPolicy = std::make_unique<OriginPolicy> (view, contentManager);
    downloadRefusal = std::make_unique<DownloadRefusal> (view, [this] (const std::string& line) { link.log (line); });

    if (servesLocalOrigin)
        originPolicy->adopt (std::string (localOrigin) + "/");

    if (! signalEvent.empty())
        listenForSignal (contentManager, signalEvent);

    auto* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_enable_developer_extras (settings, debug);

    if (! userAgent.empty())
        webkit_settings_set_user_agent (settings, userAgent.c_str());

    g_signal_connect (view, "web-process-terminated", G_CALLBACK (+[] (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
    {
        static_cast<HelperView*> (self)->webProcessEnded (reason);
    }), this);

    g_signal_connect (view, "load-changed", G_CALLBACK (+[] (WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<HelperView*> (self)->documentCommitted();
    }), this);

    g_signal_connect (view, "load-failed", G_CALLBACK (+[] (WebKitWebView*, WebKitLoadEvent, const char* address, GError* error, gpointer self)
    {
        return (gboolean) (static_cast<HelperView*> (self)->loadFailed (address, error) ? TRUE : FALSE);
    }), this);

    plug = gtk_plug_new (window);
    g_object_ref_sink (plug);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));

    // The plug-in's window went away under the plug: nothing is left to show.
    g_signal_connect (plug, "destroy", G_CALLBACK (+[] (GtkWidget*, gpointer self)
    {
        auto& helperView = *static_cast<HelperView*> (self);
        helperView.link.log ("the window that held the view is gone");
        helperView.onEnd();
    }), this);

    gtk_widget_show_all (plug);
    gtk_widget_grab_focus (GTK_WIDGET (view));

    // A view that never loaded anything has no web process yet and would leave scripts
    // unanswered; an empty page starts one until the plug-in navigates. The local page is
    // the app's own: scripts wait for its document (the view is ready once it has one).
    if (servesLocalOrigin)
    {
        webkit_web_view_load_uri (view, (std::string (localOrigin) + "/").c_str());
        return true;
    }

    webkit_web_view_load_html (view, "", "about:blank");
    sendReady();
    return true;
}

void HelperView::documentCommitted()
{
    if (! sentReady && originPolicy->showsApp())
        sendReady();
}

// The plug-in learns the program's id from it: the program may have been started by
// another process.
void HelperView::sendReady()
{
    sentReady = true;
    link.send (FrameWriter (FrameType::ready).u32 ((std::uint32_t) getpid()).finish());
}

bool HelperView::loadFailed (const char* address, GError* error)
{
    // A load stopped for another one, or for a response refused, is no failure.
    if (g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        || g_error_matches (error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return false;

    // Another site's failure shows the browser's error page, which is no document of the app.
    if (! originPolicy->isAppAddress (address))
        return false;

    // The app's own page: the window says so in one line instead, and reopening it tries again.
    const std::string reason = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    link.send (FrameWriter (FrameType::pageUnavailable).text (std::string (address) + ": " + reason).finish());
    onEnd();
    return true;
}

void HelperView::listenForSignal (WebKitUserContentManager* contentManager, const std::string& eventName)
{
    webkit_user_content_manager_register_script_message_handler_in_world (contentManager, signalHandler, signalWorld);
    g_signal_connect (contentManager, (std::string ("script-message-received::") + signalHandler).c_str(),
                      G_CALLBACK (+[] (WebKitUserContentManager*, JSCValue*, gpointer self)
    {
        // One frame until the plug-in next asks for anything: a page that fires the event
        // without end must not flood the channel.
        // Only the app's documents have the listener; the check covers a document that
        // changed since.
        auto& helperView = *static_cast<HelperView*> (self);
        if (helperView.originPolicy->showsApp() && ! std::exchange (helperView.signalSent, true))
            helperView.link.send (FrameWriter (FrameType::pageSignalled).finish());
    }), this);

    const auto listener = "document.addEventListener('" + eventName + "', function () { window.webkit.messageHandlers."
                        + signalHandler + ".postMessage(0); }, true);";
    originPolicy->addScript (listener, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, signalWorld);
}

void HelperView::evaluate (std::uint64_t id, const std::string& script)
{
    signalSent = false;

    // The plug-in's scripts serve the app's documents only: another site's never runs them,
    // so nothing it queued is read and none of the plug-in's events reach it.
    if (! originPolicy->showsApp())
    {
        if (id != 0)
            link.send (FrameWriter (FrameType::evaluationResult).u64 (id).text ("the page is not the app's page").u8 (0).text ({}).finish());

        return;
    }

    if (*waitingEvaluations >= maxWaitingEvaluations)
    {
        if (! reportedWaiting)
            link.log (std::to_string (*waitingEvaluations) + " evaluations wait for the page; later ones are refused until it answers");

        reportedWaiting = true;

        if (id != 0)
            link.send (FrameWriter (FrameType::evaluationResult).u64 (id).text ("the page is not answering").u8 (0).text ({}).finish());

        return;
    }

    if (*waitingEvaluations == 0)
        reportedWaiting = false;

    ++*waitingEvaluations;
    auto* evaluation = new Evaluation { &link, id, waitingEvaluations };

    const auto checked = originPolicy->guarded (script);
    webkit_web_view_evaluate_javascript (view, checked.c_str(), (gssize) checked.size(), nullptr, nullptr, nullptr,
                                         +[] (GObject* source, GAsyncResult* result, gpointer data)
                                         {
                                             std::unique_ptr<Evaluation> finished (static_cast<Evaluation*> (data));
                                             const auto waiting = finished->waiting.lock();

                                             if (waiting == nullptr)
                                             {
                                                 discardEvaluation (source, result);
                                                 return;
                                             }

                                             --*waiting;

                                             if (finished->id != 0)
                                                 sendEvaluationResult (*finished->link, finished->id, source, result);
                                             else
                                                 discardEvaluation (source, result);
                                         },
                                         evaluation);
}

void HelperView::onResourceRequest (WebKitURISchemeRequest* request, gpointer)
{
    auto* webView = webkit_uri_scheme_request_get_web_view (request);
    auto* self = webView != nullptr ? static_cast<HelperView*> (g_object_get_data (G_OBJECT (webView), viewKey)) : nullptr;

    if (self == nullptr)
        finishNotFound (request);
    else
        self->requestResource (request);
}

void HelperView::requestResource (WebKitURISchemeRequest* request)
{
    const auto path = localRequestPath (webkit_uri_scheme_request_get_uri (request));

    if (! servesLocalOrigin || ! path.has_value())
    {
        finishNotFound (request);
        return;
    }

    const auto id = ++lastRequestId;
    openRequests.emplace (id, WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request)));
    link.send (FrameWriter (FrameType::resourceRequest).u64 (id).text (*path).finish());
}

void HelperView::answerResource (BodyReader& body)
{
    const auto id = body.u64();
    const bool found = body.u8() != 0;
    const auto mimeType = body.text();
    const auto data = body.text();
    const auto request = openRequests.find (id);

    if (request == openRequests.end())
        return;

    if (found)
    {
        auto* bytes = g_bytes_new (data.data(), data.size());
        finishRequest (request->second, 200, "OK", bytes, mimeType);
        g_bytes_unref (bytes);
    }
    else
    {
        finishNotFound (request->second);
    }

    g_object_unref (request->second);
    openRequests.erase (request);
}

void HelperView::webProcessEnded (WebKitWebProcessTerminationReason reason)
{
    const auto now = g_get_monotonic_time();
    const std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                          : reason == WEBKIT_WEB_PROCESS_CRASHED               ? "crashed"
                                                                                : "was ended";

    recentDeathsUs.push_back (now);

    while (now - recentDeathsUs.front() >= deathWindowUs)
        recentDeathsUs.pop_front();

    if (recentDeathsUs.size() >= deathsBeforeGivingUp)
    {
        cancelPendingReload();
        const auto reasonText = "its web process " + why + " " + std::to_string (recentDeathsUs.size())
                              + " times within a minute, so it is not loaded again";
        link.send (FrameWriter (FrameType::pageAbandoned).text (reasonText).finish());
        onEnd();
        return;
    }

    // The page is dead until the reload that is already waiting.
    if (pendingReload != 0)
    {
        link.log ("Web process " + why + " before the page was loaded again");
        return;
    }

    if (lastRecoveryUs != 0 && now - lastRecoveryUs < recoveryIntervalUs)
    {
        const auto waitMs = (guint) ((lastRecoveryUs + recoveryIntervalUs - now + 999) / 1000);
        link.log ("Web process " + why + " again within seconds: loading the page again in " + std::to_string (waitMs) + " ms");
        pendingReload = g_timeout_add (waitMs, onReloadDue, this);
        return;
    }

    link.log ("Web process " + why + ": loading the page again");
    loadPageAgain();
}

gboolean HelperView::onReloadDue (gpointer self)
{
    auto& helperView = *static_cast<HelperView*> (self);
    helperView.pendingReload = 0;
    helperView.link.log ("Loading the page again after its web process ended");
    helperView.loadPageAgain();
    return G_SOURCE_REMOVE;
}

void HelperView::loadPageAgain()
{
    lastRecoveryUs = g_get_monotonic_time();
    webkit_web_view_reload (view);
    link.send (FrameWriter (FrameType::pageReplaced).finish());
}

void HelperView::cancelPendingReload()
{
    if (pendingReload != 0)
        g_source_remove (pendingReload);

    pendingReload = 0;
}
} // namespace kestrune::web::helper
