#include "webview/helper/ViewServer.h"

#include "webview/channel/SameUser.h"

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::web::helper
{
namespace
{
// Larger buffers mean fewer partial writes of pages and script results.
void enlargeBuffers (int socket)
{
    const int bufferBytes = 1 << 20;
    setsockopt (socket, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof (bufferBytes));
    setsockopt (socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));
}

// The next connection waiting, from this user; -1 when none waits.
int acceptNext (int listener)
{
    for (;;)
    {
        const auto socket = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (socket < 0)
            return -1;

        if (channel::peerIsSameUser (socket))
            return socket;

        close (socket);
    }
}
} // namespace

ViewServer::ViewServer (int listeningSocket)
    : listener (listeningSocket), context (HelperView::makeSharedContext())
{
    fcntl (listener, F_SETFL, fcntl (listener, F_GETFL) | O_NONBLOCK);
    listenWatch = g_unix_fd_add (listener, G_IO_IN, onConnection, this);
}

ViewServer::~ViewServer()
{
    if (listenWatch != 0)
        g_source_remove (listenWatch);

    if (endedSource != 0)
        g_source_remove (endedSource);

    // Views before links: a view's destruction may still log.
    for (auto& session : sessions)
        session.view.reset();

    sessions.clear();
    g_object_unref (context);

    if (listener >= 0)
        close (listener);
}

void ViewServer::log (const std::string& line)
{
    for (auto& session : sessions)
        if (! session.ending)
            session.link->log (line);
}

void ViewServer::refuseWaiting (int listeningSocket, const std::string& reason)
{
    fcntl (listeningSocket, F_SETFL, fcntl (listeningSocket, F_GETFL) | O_NONBLOCK);

    for (auto socket = acceptNext (listeningSocket); socket >= 0; socket = acceptNext (listeningSocket))
    {
        HelperLink link (socket, [] (const channel::Frame&) {}, [] (const std::string&) {});
        link.send (channel::FrameWriter (channel::FrameType::failed).text (reason).finish());
        link.drain();
    }

    close (listeningSocket);
}

gboolean ViewServer::onConnection (gint, GIOCondition, gpointer self)
{
    static_cast<ViewServer*> (self)->acceptWaiting();
    return G_SOURCE_CONTINUE;
}

void ViewServer::acceptWaiting()
{
    for (auto socket = acceptNext (listener); socket >= 0; socket = acceptNext (listener))
        add (socket);
}

void ViewServer::add (int socket)
{
    enlargeBuffers (socket);
    auto& session = sessions.emplace_back();

    session.link = std::make_unique<HelperLink> (socket,
                                                 [this, &session] (const channel::Frame& frame)
                                                 {
                                                     if (! session.ending && ! session.view->handle (frame))
                                                         end (session);
                                                 },
                                                 [this, &session] (const std::string&) { end (session); });
    session.view = std::make_unique<HelperView> (*session.link, context, [this, &session] { end (session); });
}

// A session is taken apart from GLib's loop, never inside its own callbacks.
void ViewServer::end (Session& session)
{
    session.ending = true;

    if (endedSource == 0)
        endedSource = g_idle_add (onEndedSessions, this);
}

gboolean ViewServer::onEndedSessions (gpointer self)
{
    auto& server = *static_cast<ViewServer*> (self);
    server.endedSource = 0;

    for (auto it = server.sessions.begin(); it != server.sessions.end(); ++it)
    {
        if (! it->ending || it->view == nullptr)
            continue;

        it->view.reset();

        // What the view said last (such as why it gave up its page) still reaches its plug-in.
        it->link->closeAfterSending ([&server, it]
        {
            server.sessions.erase (it);
            server.endIfIdle();
        });
    }

    return G_SOURCE_REMOVE;
}

void ViewServer::endIfIdle()
{
    if (! sessions.empty())
        return;

    // A plug-in that connected just now gets its view; one that connects after the socket is
    // closed starts a program of its own.
    acceptWaiting();

    if (! sessions.empty())
        return;

    g_source_remove (listenWatch);
    listenWatch = 0;
    close (listener);
    listener = -1;
    gtk_main_quit();
}
} // namespace kestrune::web::helper
