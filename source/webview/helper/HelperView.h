#pragma once

#include "webview/helper/DownloadRefusal.h"
#include "webview/helper/HelperLink.h"
#include "webview/helper/OriginPolicy.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace kestrune::web::helper
{
// The one web view of this program, inside a GtkPlug embedded into the plug-in's window,
// carrying out the plug-in's frames and answering through the link. GTK's thread only.
class HelperView
{
public:
    explicit HelperView (HelperLink& link);
    ~HelperView();

    // Handles one frame from the plug-in; false when the program should end.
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

    static void onResourceRequest (WebKitURISchemeRequest* request, gpointer self);
    static gboolean onReloadDue (gpointer self);

    HelperLink& link;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    bool servesLocalOrigin = false;
    bool sentReady = false;
    std::unique_ptr<OriginPolicy> originPolicy;
    std::unique_ptr<DownloadRefusal> downloadRefusal;
    gint64 lastRecoveryUs = 0;
    guint pendingReload = 0;              // GLib source of a reload waiting for its turn
    std::deque<gint64> recentDeathsUs;    // of the web process, within the last minute

    std::shared_ptr<std::size_t> waitingEvaluations = std::make_shared<std::size_t> (0);
    bool reportedWaiting = false;
    bool signalSent = false; // since the plug-in last asked for an evaluation

    std::map<std::uint64_t, WebKitURISchemeRequest*> openRequests;
    std::uint64_t lastRequestId = 0;
};
} // namespace kestrune::web::helper
