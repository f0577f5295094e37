#pragma once

#include "webview/helper/HelperLink.h"
#include "webview/helper/HelperView.h"

#include <glib.h>

#include <list>
#include <memory>
#include <string>

namespace kestrune::web::helper
{
// Every view of this program: each plug-in window that connects to its listening socket gets
// a channel and a view of its own, all in one web context. A view ends with its channel (or
// when it has nothing left to show) without touching the others; the program ends with its
// last view. GTK's thread only.
class ViewServer
{
public:
    // Takes over the listening socket, non-blocking from now on.
    explicit ViewServer (int listeningSocket);
    ~ViewServer();

    ViewServer (const ViewServer&) = delete;
    ViewServer& operator= (const ViewServer&) = delete;

    // A line for every plug-in that holds a view here.
    void log (const std::string& line);

    // GTK could not start: each plug-in that waits for a view is told why, then the socket
    // stops taking more.
    static void refuseWaiting (int listeningSocket, const std::string& reason);

private:
    struct Session
    {
        std::unique_ptr<HelperLink> link;
        std::unique_ptr<HelperView> view;
        bool ending = false;
    };

    static gboolean onConnection (gint fd, GIOCondition condition, gpointer self);
    static gboolean onEndedSessions (gpointer self);
    void acceptWaiting();
    void add (int socket);
    void end (Session& session);
    void endIfIdle();

    int listener;
    guint listenWatch = 0;
    guint endedSource = 0;
    WebKitWebContext* context;
    std::list<Session> sessions;
};
} // namespace kestrune::web::helper
