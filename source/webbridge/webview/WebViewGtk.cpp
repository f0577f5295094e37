/*
 * Implements WebView on WebKitGTK. Impl creates a web view in the shared context inside a popup
 * GTK window, which callers place into a host window through its X id. Readiness is reported from
 * an async update after construction, which also loads the local origin when a resource source
 * exists. Script evaluation is asynchronous: each request carries a weak token to Impl and an id
 * that maps to its completion. A result that arrives after Impl is gone, or for a request without
 * a completion, is dropped. A pump lease keeps GLib events flowing while the view exists.
 */
#include "webbridge/webview/WebView.h"

#include "webbridge/StrictJson.h"
#include "webbridge/webview/LocalScheme.h"
#include "webbridge/webview/WebEngine.h"

#include <juce_events/juce_events.h>

#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>

namespace kestrune::web
{
namespace
{
// The view's window before it is placed into another one; any size will do.
constexpr int initialWidth = 800;
constexpr int initialHeight = 600;

// The completion's two results from a finished evaluation.
std::pair<std::string, juce::var> readEvaluation (GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    // Values without JSON form (undefined, functions, symbols) read as void, without error.
    if (value == nullptr && g_error_matches (error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
    {
        g_clear_error (&error);
        return {};
    }

    if (value == nullptr)
    {
        // Any other failure becomes its message as the error, with a void value.
        std::string text = error != nullptr && error->message != nullptr ? error->message : "evaluation failed";
        g_clear_error (&error);
        return { text, {} };
    }

    juce::var parsed;

    // Indent 0 gives compact JSON; null means the value has no JSON form and parsed stays void.
    if (auto* json = jsc_value_to_json (value, 0))
    {
        // The engine writes standard JSON, so a reading error only means no JSON form.
        parsed = readStrictJson (json).value;
        g_free (json);
    }

    g_object_unref (value);
    return { {}, parsed };
}
} // namespace

struct WebView::Impl : private juce::AsyncUpdater
{
    Impl (WebView& ownerToUse, Options optionsToUse)
        : owner (ownerToUse), options (std::move (optionsToUse))
    {
        // Without GTK, view stays null and loadedOK reports false; every later call is refused.
        if (! engine::startGtk())
            return;

        // Taken only once GTK is up, so a view that cannot be made never starts the pump.
        lease.emplace();

        auto* contentManager = webkit_user_content_manager_new();
        view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                              "web-context", engine::sharedContext(),
                                              "user-content-manager", contentManager,
                                              nullptr));
        // The manager was passed at construction, so this local reference is no longer needed.
        g_object_unref (contentManager);
        // Sinks the floating reference so that this Impl owns the view apart from the window; it
        // is released last in the destructor.
        g_object_ref_sink (view);

        auto* settings = webkit_web_view_get_settings (view);
        webkit_settings_set_enable_developer_extras (settings, options.enableDebugMode);

        if (! options.customUserAgent.empty())
            webkit_settings_set_user_agent (settings, options.customUserAgent.c_str());

        // Points into this Impl's own options, so the pointer stays valid until the destructor
        // clears it.
        setLocalResourceSource (view, options.fetchResource ? &options.fetchResource : nullptr);

        // An override-redirect window: no window manager frames or moves it.
        window = gtk_window_new (GTK_WINDOW_POPUP);
        g_object_ref_sink (window);
        gtk_window_set_default_size (GTK_WINDOW (window), initialWidth, initialHeight);
        gtk_container_add (GTK_CONTAINER (window), GTK_WIDGET (view));
        // Realized now so that the window has an X id, and with it a handle, before anyone places
        // it.
        gtk_widget_realize (window);

        // The parent it is placed into may destroy it first.
        g_signal_connect (window, "destroy", G_CALLBACK (+[] (GtkWidget*, gpointer self)
        {
            static_cast<Impl*> (self)->windowDestroyed = true;
        }), this);

        cancellable = g_cancellable_new();

        // Readiness is reported from the message loop, after the constructor has returned.
        triggerAsyncUpdate();
    }

    ~Impl() override
    {
        // Runs first so that no readiness callback fires and no completion is called while the
        // rest is torn down.
        cancelPendingUpdate();
        pendingCompletions.clear();

        if (cancellable != nullptr)
        {
            // Cancelling ends outstanding evaluations; their callbacks still free their requests,
            // and with the completions cleared they call nothing.
            g_cancellable_cancel (cancellable);
            g_object_unref (cancellable);
        }

        if (view != nullptr)
            setLocalResourceSource (view, nullptr);

        if (window != nullptr)
        {
            // Disconnected first so that the destroy handler cannot write into this Impl during
            // teardown.
            g_signal_handlers_disconnect_by_data (window, this);

            if (! windowDestroyed)
            {
                // The window may already be gone with a parent that was destroyed first.
                auto* display = gtk_widget_get_display (window);
                gdk_x11_display_error_trap_push (display);
                gtk_widget_destroy (window);
                gdk_x11_display_error_trap_pop_ignored (display);
            }

            g_object_unref (window);
        }

        if (view != nullptr)
            g_object_unref (view);
    }

    bool isUsable() const { return view != nullptr && ! windowDestroyed; }

    void handleAsyncUpdate() override
    {
        if (! isUsable())
            return;

        // The local origin is loaded once, here, and only when a source exists; otherwise the page
        // stays blank until navigate.
        if (options.fetchResource)
            webkit_web_view_load_uri (view, localOriginUrl().c_str());

        ready = true;

        if (options.webviewIsReady)
            options.webviewIsReady (owner);
    }

    bool evaluate (const std::string& script, CompletionHandler completion)
    {
        if (! ready || ! isUsable())
            return false;

        // Each call makes a heap record, freed in onEvaluationFinished; id 0 marks a request
        // without a completion.
        auto* request = new PendingRequest { aliveToken, 0 };

        if (completion)
        {
            // Ids start at 1 and only grow, so 0 never names a stored completion.
            request->id = ++lastRequestId;
            pendingCompletions.emplace (request->id, std::move (completion));
        }

        webkit_web_view_evaluate_javascript (view, script.c_str(), (gssize) script.size(), nullptr, nullptr,
                                             cancellable, onEvaluationFinished, request);
        return true;
    }

    struct PendingRequest
    {
        // Weak, so a late callback can tell that the Impl is gone: the shared token dies with it.
        std::weak_ptr<Impl*> owner;
        std::uint64_t id;
    };

    static void onEvaluationFinished (GObject* source, GAsyncResult* result, gpointer data)
    {
        // The request is owned from here, so every return path frees it.
        std::unique_ptr<PendingRequest> request (static_cast<PendingRequest*> (data));
        // Read before the checks so that the async result is finished even when nobody waits for
        // it.
        auto [error, value] = readEvaluation (source, result);
        const auto impl = request->owner.lock();

        if (impl == nullptr || request->id == 0)
            return;

        auto& pending = (*impl)->pendingCompletions;
        const auto found = pending.find (request->id);

        if (found == pending.end())
            return;

        // Moved out and erased before the call, so a completion that starts another evaluation or
        // destroys the view does not touch a live map entry.
        auto completion = std::move (found->second);
        pending.erase (found);
        completion (error, value);
    }

    WebView& owner;
    Options options;
    std::optional<engine::PumpLease> lease;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    GCancellable* cancellable = nullptr;
    bool windowDestroyed = false;
    bool ready = false;

    // The only strong owner of the token; its weak copies expire when this Impl is destroyed.
    std::shared_ptr<Impl*> aliveToken = std::make_shared<Impl*> (this);
    std::map<std::uint64_t, CompletionHandler> pendingCompletions;
    std::uint64_t lastRequestId = 0;
};

WebView::WebView (Options options)
    : impl (std::make_unique<Impl> (*this, std::move (options)))
{
}

WebView::~WebView() = default;

bool WebView::loadedOK() const
{
    // True once the view was made, even if its window was destroyed later.
    return impl->view != nullptr;
}

void* WebView::getViewHandle() const
{
    if (! impl->isUsable())
        return nullptr;

    // The popup window's X id, the handle that native::setParent and setWindowBounds take.
    return reinterpret_cast<void*> ((std::uintptr_t) gdk_x11_window_get_xid (gtk_widget_get_window (impl->window)));
}

bool WebView::addInitScript (const std::string& script)
{
    if (! impl->isUsable())
        return false;

    // Injected at document start in all frames, so it runs before page scripts on each later load.
    auto* userScript = webkit_user_script_new (script.c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script (webkit_web_view_get_user_content_manager (impl->view), userScript);
    webkit_user_script_unref (userScript);
    return true;
}

bool WebView::navigate (const std::string& url)
{
    // Refused until the readiness update has run.
    if (! impl->ready || ! impl->isUsable())
        return false;

    webkit_web_view_load_uri (impl->view, url.c_str());
    return true;
}

bool WebView::evaluateJavascript (const std::string& script, CompletionHandler completion)
{
    return impl->evaluate (script, std::move (completion));
}

std::string WebView::localOriginUrl()
{
    return std::string (localOrigin) + "/";
}
} // namespace kestrune::web
