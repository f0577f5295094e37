#pragma once

#include "webview/helper/DownloadRefusal.h"
#include "webview/helper/HelperLink.h"
#include "webview/helper/OriginPolicy.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrune::web::helper
{
// One web view of this program, inside a GtkPlug embedded into one plug-in window, carrying
// out that window's frames and answering through its link. GTK's thread only.
class HelperView
{
public:
    // onEnd runs (from a GLib callback, never from inside handle) when the view has nothing
    // left to show: its window is gone, or its page was given up.
    HelperView (HelperLink& link, WebKitWebContext* context, std::function<void()> onEnd);
    ~HelperView();

    // The context that every view of the program shares, serving the local origin to the view
    // that asks: one network process for all of them, and so one writer of the page's
    // stored data.
    static WebKitWebContext* makeSharedContext();

    // Handles one frame from the plug-in; false when this view's channel should end.
    bool handle (const channel::Frame& frame);

private:
    bool start (channel::BodyReader& body);
    void listenForSignal (WebKitUserContentManager* contentManager, const std::string& eventName);
    void evaluate (std::uint64_t id, const std::string& script);
    void answerResource (channel::BodyReader& body);
    void requestResource (WebKitURISchemeRequest* request);
    void webProcessEnded (WebKitWebProcessTerminationReason reason);
    void loadPageAgain();
    void cancelPendingReload();
    void documentCommitted();
    bool loadFailed (const char* address, GError* error);
    void sendReady();

    static void onResourceRequest (WebKitURISchemeRequest* request, gpointer self);
    static gboolean onReloadDue (gpointer self);

    HelperLink& link;
    WebKitWebContext* const context; // shared, not owned
    std::function<void()> onEnd;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    bool servesLocalOrigin = false;
    bool sentReady = false;
    std::unique_ptr<OriginPolicy> originPolicy;
    std::unique_ptr<DownloadRefusal> downloadRefusal;
    gint64 lastRecoveryUs = 0;
    guint pendingReload = 0;              // GLib source of a reload waiting for its turn
    std::deque<gint64> recentDeathsUs;    // of the web process, within the last minute

    // Also tells a finishing evaluation whether its view (and link) still exist.
    std::shared_ptr<std::size_t> waitingEvaluations = std::make_shared<std::size_t> (0);
    bool reportedWaiting = false;
    bool signalSent = false; // since the plug-in last asked for an evaluation

    std::map<std::uint64_t, WebKitURISchemeRequest*> openRequests;
    std::uint64_t lastRequestId = 0;
};
} // namespace kestrune::web::helper
